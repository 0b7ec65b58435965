// Removing a temporary file of a run: the journal, a working file, an
// original set aside.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "engine/update_log.h"

namespace rivelo {

// Deletes a temporary file of a run, read-only or not (without changing its
// mode: FileSystem::DeleteRunFile); one that stays behind is named in the
// log, so nothing is ever left in the target folder unaccounted for.
void DeleteTemporary(FileSystem& fs, UpdateLog& log, const std::string& path);

}  // namespace rivelo
