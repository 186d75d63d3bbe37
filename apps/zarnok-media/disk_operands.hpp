// What the DISK operands of list, extract and test stand for: a directory
// holding one disk (labelled 'ZRKINST n' in its .windows-label file), a
// directory whose labelled subdirectories are the disks (a set copied as
// disk1, disk2, ...), or, given alone, an unlabelled copy of the whole set
// (a CD or network directory, a FAT image without a label). A set of several disks is checked before it is
// used: every disk labelled as one of the set, no directory twice, no label
// twice.
#pragma once

#include <string>
#include <vector>

namespace zrk::media {

// The disk directories of the operands, in the order given (the disks of a
// directory of disks in the order of their names). False with one line in
// `error`.
bool disks_of_operands(const std::vector<std::string>& operands, std::vector<std::string>& disks,
                       std::string& error);

}  // namespace zrk::media
