/*
 * Turns failures into RunStop exceptions that pair a one-line summary with the laid-out log lines,
 * which program() catches and reports.
 */
#include "driver/runcontext.h"

namespace vespra {

void stoplog(const Items& items) {
  std::string line = freeline(items);
  // Only the summary loses its leading blanks; the log line keeps them.
  std::string summary = line;
  while (!summary.empty() && summary.front() == ' ') summary.erase(summary.begin());
  throw RunStop(summary, {line});
}

// Codes other than 'a' and 'd' return to the caller without a throw.
void allocfail(const RunContext& ctx, char code) {
  if (code == 'a') {
    std::vector<std::string> lines = formatlines("(1X,A)", {"Error - Insufficient RAM; memory allocation failed!"});
    for (auto& l : formatlines("(9X,A16,1X,I4,1X,A2)", {"Setting requires", ctx.ramsize, ctx.ramunit}))
      lines.push_back(l);
    throw RunStop("Error - Insufficient RAM; memory allocation failed! Setting requires " +
                      std::to_string(ctx.ramsize) + " " + ctx.ramunit,
                  lines);
  }
  if (code == 'd') {
    throw RunStop("Error - memory deallocation failed!", formatlines("(1X,A)", {"Error - memory deallocation failed!"}));
  }
}

}  // namespace vespra
