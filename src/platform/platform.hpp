// Everything the system may ask of the platform, in one include: the DOS
// machine (machine.hpp), the message model and the window (ui.hpp), starting
// programs and the end signal (process.hpp), version resources (version.hpp)
// and the errno values every failure is told in (errors.hpp).
#pragma once

#include "platform/errors.hpp"
#include "platform/machine.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"
#include "platform/version.hpp"
