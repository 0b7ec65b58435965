/*
 * Removes a run's temporary file and reports failure through the log.
 */
#include "engine/temporary_file.h"

#include "platform/messages.h"

namespace rivelo {

// A failed delete goes unlogged when nothing exists at the path.
void DeleteTemporary(FileSystem& fs, UpdateLog& log, const std::string& path) {
  if (!fs.DeleteRunFile(path) && fs.FileExists(path)) log.Append(FormatMessage(msg::kCannotDeleteTemp, {path}));
}

}  // namespace rivelo
