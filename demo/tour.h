// A guided run of the real window: start-up, protection on, open, each
// damage command and its repair. The boxes are answered as a user who
// agrees to everything would, each after a screenshot of it on top of the
// window; each step leaves a screenshot and a line.
#pragma once

#include <ostream>
#include <string>

class TfrmDemoMain;

namespace diduriza::demo {

// Returns the number of steps whose outcome was not the expected one.
int RunTour(TfrmDemoMain& window, const std::string& directory, std::ostream& out);

}  // namespace diduriza::demo
