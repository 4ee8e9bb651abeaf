// Resource identifiers of the About window's pictures (shared with about.rc).
#pragma once

// The fan-controller board, 92 by 60 pixels.
#define IDR_ABOUT_CONTROLLER_BOARD 301
// The display's product box, 40 by 60 pixels.
#define IDR_ABOUT_PRODUCT_BOX 302
