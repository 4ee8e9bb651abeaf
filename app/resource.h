// Resource identifiers of the program.
#pragma once

#define IDI_VANTOREL 1
