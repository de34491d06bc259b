#include "driver/driver.h"

#include <fstream>

namespace vespra {

void run(RunContext& ctx, const std::vector<std::string>& args, std::int32_t tstart) {
  (void)ctx;
  (void)tstart;
  if (args.size() != 1) {
    throw RunStop("Error - pass config file via command line!",
                  formatlines("(1X,A)", {"Error - pass config file via command line!"}));
  }
  std::ifstream cfgfile(args[0]);
  if (!cfgfile) stoplog({" Error - Can't open config file!"});
}

}  // namespace vespra
