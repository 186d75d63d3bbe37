// Chooses where the installer is staged: the user's TMP or TEMP directory when
// it can be written and its volume has room, else a T_E_M_P directory in the
// root of the first drive from C to Z that has room.
#pragma once

#include <cstdint>
#include <string>

#include "system/status.hpp"

namespace zrk::boot {

// On ok: `staging_directory` (such as C:\TEMP or D:\T_E_M_P), `volume_root`
// (such as D:\) and `pre_existing` (false only for a T_E_M_P the walk made).
// 27 after a message when nothing qualifies; 29 when there is no drive at all.
Status select_staging_directory(std::uint32_t requirement, std::string& staging_directory,
                                std::string& volume_root, bool& pre_existing);

}  // namespace zrk::boot
