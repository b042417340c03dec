#pragma once
#include <string>
#include <vector>

namespace tavren::pacstool {

// The volume verbs (volume, colour-table), without a login; -1 when `args` starts with neither.
//   pacstool volume (--synthetic phantom|cube[:N] | --series UID --dir DIR) --mpr|--mip|--vr
//            [--rotate AX,AY,AZ] [--preset N] [--decimate 2] [--quality full|reduced] --size WxH --out PNG
//   pacstool colour-table --bands | --threshold L,H | --preset N | --bone | --start
int RunVolumeVerb(const std::vector<std::string>& args);

}  // namespace tavren::pacstool
