#include "setup/StickFigurePoses.h"

namespace kxo {

HeroPose heroPose(const HeaderGame&) { return {}; }
BossPose bossPose(const HeaderGame&) { return {}; }
float poseLyingBlend(const HeaderGame&) { return 0.0f; }

} // namespace kxo
