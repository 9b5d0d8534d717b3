/*
 * Applies masked register updates one by one, each a read and write-back through pifUpdate; a list
 * that fails midway leaves its earlier steps in force.
 */
#include "eye_steps.h"

namespace merrow {

ZQ_ReturnCode runEyeStep(const ZQ_PortHandle& h, std::uint32_t base, EyeStep s) noexcept {
  return pifUpdate(h, {kEyeDevice, base + s.reg},
                   [s](std::uint32_t v) { return (v & s.keep) | s.set; });
}

ZQ_ReturnCode runEyeSteps(const ZQ_PortHandle& h, std::uint32_t base,
                          std::span<const EyeStep> steps) noexcept {
  for (const EyeStep& s : steps)
    if (const ZQ_ReturnCode rc = runEyeStep(h, base, s); rc != ZQ_SUCCESS) return rc;
  return ZQ_SUCCESS;
}

}  // namespace merrow
