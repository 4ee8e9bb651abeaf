// The four web addresses of the program: the captions and targets of the About
// window's links, and the author's home page on the splash's second line.
#pragma once

namespace vantorel {

// The fan controller maker's site.
constexpr char kTBalancerSite[] = "http://www.tbalancer.com";
// The display maker's site.
constexpr char kDisplayMakerSite[] = "http://www.soundgraph.com";
// The author's home page.
constexpr char kAuthorHomePage[] = "http://www.brevikmorlan.net";
// The hardware-review site the author writes for.
constexpr char kReviewSite[] = "http://www.hwreviewers.net";

}  // namespace vantorel
