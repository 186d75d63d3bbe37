// What passes between the bootstrap and the installer it starts: the files on
// the media and in the staging directory, their keys, the disk labels and the
// end signal; and the texts the bootstrap sequence shows while it works.
#pragma once

#include "bootstrap/shell.hpp"
#include "media/media_names.hpp"

namespace zrk::boot {

// --- beside the program, on the media ---
// The installer as it lies on the media (direct launch).
constexpr const char* installer_name = "TAVIK";
constexpr const char* installer_extension = "EXE";
// The setup file deciding between direct and staged launch.
constexpr const char* setup_file_name = "windows";
constexpr const char* setup_file_extension = "stp";
constexpr const char* bootstrap_key = "bootstrap";
constexpr const char* bootstrap_separator = " = ";
// The value (whole text, any case) that asks for the direct launch.
constexpr const char* direct_launch_value = "FALSE;";
// The product file windows.prd and the map ZRKINST.MAP are the media's
// (media/media_names.hpp).

// --- in the staging directory ---
// The product file keeps its name in capitals (WINDOWS.PRD); the map is
// renamed, its extension in capitals (BOOT.MAP).
constexpr const char* staged_map_name = "BOOT";
// The installer once staged.
constexpr const char* staged_installer_name = "tavik";
constexpr const char* staged_installer_extension = "exe";
// Left by the installer: the list of files the cleanup deletes (zrkinst.map,
// media/media_names.hpp), and the chain file naming a follow-up program
// (BOOT=path, tight).
constexpr const char* chain_file_name = "boot";
constexpr const char* chain_file_extension = "zrk";
constexpr const char* chain_key = "BOOT";
constexpr const char* chain_separator = "=";

// The disks' labels (ZRKINST n) and the product the prompts name are the
// media's (media/media_names.hpp).

// --- the staging volume ---
// The directory made in a drive root by the walk, and the write probe.
constexpr const char* staging_directory_name = "T_E_M_P";
// The drive walk starts at C: diskette drives A and B are never used.
constexpr int first_walked_drive = 2;

// --- texts shown by the bootstrap sequence ---
constexpr const char* staging_line_format = "Staging Directory: %s";
constexpr const char* copy_status_format = "Copy %s%c%s";
constexpr const char* decompress_status_format = "Decompress %s%c%s";
// Shown when no volume qualifies; %u is the requirement in bytes, in full.
constexpr const char no_volume_message[] =
    "There are no volumes available for the bootstrap sequence.\nPlease make sure you have "
    "a volume with %u bytes free\nand with write permission and try again.";

// The flags both text lines of the window are drawn with.
constexpr unsigned text_line_flags =
    platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE;

// The pause before every line of the map, in milliseconds.
constexpr unsigned map_line_pause_ms = 500;

}  // namespace zrk::boot
