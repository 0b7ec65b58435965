/*
 * Reports what an update file holds, as text or JSON, and tells by the exit status whether
 * anything was wrong with it. InfoCommand fills one InfoReport step by step: signature, header,
 * the two CRCs, the sizes, then the entries through ReadEntries. A failure after the header ends
 * the reading but keeps what was gathered, and PrintText or PrintJson shows that much. The reading
 * steps share the stream held in the header, so their order and the seeks between them matter.
 */
#include <cstdio>
#include <optional>
#include <vector>

#include "codecs/crc32.h"
#include "codecs/update_file_format.h"
#include "engine/errors.h"
#include "engine/payload_walk.h"
#include "engine/update_file_header.h"
#include "platform/output_file.h"
#include "platform/file_system.h"
#include "platform/messages.h"
#include "platform/json_writer.h"
#include "tools/commands.h"
#include "tools/signatures.h"
#include "tools/payload_reader.h"

namespace rivelo::tool {
namespace {

// PrintText compares the result with "unknown" to show the operation's number instead, so the
// default text and that comparison must stay the same.
std::string OperationName(std::uint8_t op) {
  switch (op) {
    case kOpUpdateByDifference: return "update";
    case kOpAddFile: return "add";
    case kOpDeleteFile: return "delete";
    default: return "unknown";
  }
}

// Unpacks an MS-DOS date (high 16 bits) and time (low 16 bits, seconds in steps of two):
// 0x58210000 gives "2024-01-01 00:00:00". The fields are not checked, so 0 gives "1980-00-00
// 00:00:00".
std::string DosDateTimeText(std::int32_t value) {
  // Unsigned, because years from 2044 on set the top bit, and shifting a negative value would
  // bring sign bits into the year.
  const auto v = static_cast<std::uint32_t>(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", (v >> 25) + 1980, (v >> 21) & 15, (v >> 16) & 31,
                (v >> 11) & 31, (v >> 5) & 63, (v & 31) * 2);
  return text;
}

std::string Hex8(std::uint32_t value) {
  // Eight digits and the NUL; leading zeros are kept, so 255 gives "000000ff".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

struct EntryRecord {
  TUpdateEntry entry;
  std::int64_t data_size = 0;
  bool has_size_field = false;
  // Deletes carry no date: the field is not used for them.
  bool HasDate() const { return entry.Operation == kOpUpdateByDifference || entry.Operation == kOpAddFile; }
};

// What info found; `problem` is empty when the whole file could be read.
struct InfoReport {
  std::string path;
  UpdateFileHeader header;
  std::uint32_t stored_crc = 0, computed_crc = 0;
  // Unset when the payload ends before its four size bytes, which keeps that case apart from a
  // size of 0; compressed_size then stays 0 as well.
  std::optional<std::int32_t> decoded_size;
  std::int64_t compressed_size = 0;
  // Set once the payload is opened for decoding, even if the walk then fails. It tells an empty
  // list from one that was never reached.
  bool entries_read = false;
  std::vector<EntryRecord> entries;
  std::string problem;
  std::optional<SignatureReport> signature;  // only with --trusted-key
};

// The entries, walking the payload as the update run does.
void ReadEntries(Stream& payload, InfoReport& report) {
  PayloadWalk walk(payload);
  EntryRecord record;
  // Neither failure caught here leaves the function: the entries listed before it stay in the
  // report, and `problem` says why the list ends.
  try {
    while (walk.Next(record.entry)) {
      // Thrown so that a cut size field ends in the same handler as a short read; the entry
      // concerned is not listed.
      if (walk.SizeFieldMissing()) throw ReadError();
      const TUpdateEntry& entry = record.entry;
      // Unknown operations count as having a size field; only adds and deletes do not.
      record.has_size_field = entry.Operation != kOpAddFile && entry.Operation != kOpDeleteFile;
      record.data_size = walk.DeclaredSize();
      report.entries.push_back(record);
    }
  } catch (const ReadError&) {
    report.problem = std::string(msg::kInfoCutInSizeField);
  } catch (const UpdateFileError& e) {
    report.problem = e.Message();
  }
}

void PrintText(const InfoReport& r) {
  // Names and paths are shown up to a NUL byte, as C strings.
  Show(stdout, msg::kInfoFile, {r.path.c_str()});
  if (r.signature) PrintSignature(*r.signature);
  Show(stdout, msg::kInfoIdLabel, {kIdLabel});
  Show(stdout, msg::kInfoOldVersion, {PrintableText(r.header.OldLabel)});
  Show(stdout, msg::kInfoNewVersion, {PrintableText(r.header.NewLabel)});
  Show(stdout, msg::kInfoAllOrNothing, {r.header.AllOrNothing ? msg::kInfoYes : msg::kInfoNo});
  Show(stdout, msg::kInfoPayloadCrc,
       {Hex8(r.stored_crc), Hex8(r.computed_crc),
        r.stored_crc == r.computed_crc ? msg::kInfoCrcOk : msg::kInfoCrcMismatch});
  if (r.decoded_size) {
    Show(stdout, msg::kInfoPayloadSize, {std::to_string(*r.decoded_size), std::to_string(r.compressed_size)});
  } else {
    Show(stdout, msg::kInfoPayloadSizeCut);
  }
  if (!r.entries_read) return;
  Show(stdout, msg::kInfoEntries);
  for (const auto& record : r.entries) {
    const TUpdateEntry& e = record.entry;
    const std::string op = OperationName(e.Operation) == "unknown"
                               ? FormatMessage(msg::kInfoUnknownOperation, {std::to_string(e.Operation)})
                               : OperationName(e.Operation);
    const std::string date =
        record.HasDate() ? FormatMessage(msg::kInfoEntryDate, {DosDateTimeText(e.FileDate)}) : std::string();
    // Seven columns leave a blank after "update" and "delete", the longest known names. The
    // strings made in the list live until the call returns, so the views of them hold that long.
    Show(stdout, msg::kInfoEntry,
         {PadRight(op, 7), e.FileName.c_str(), e.OldFingerprint.ToString(), e.NewFingerprint.ToString(), date,
          std::to_string(record.data_size), record.has_size_field ? msg::kInfoWithSizeField : std::string_view()});
  }
  // Said only when the walk ended without a problem; otherwise an empty list may just be a cut
  // one.
  if (r.entries.empty() && r.problem.empty()) Show(stdout, msg::kInfoNoEntries);
}

// Writes only the value, so the caller must have written the key before.
void Fingerprint(JsonWriter& json, const TFileFingerprint& f) {
  json.BeginObject().Key("crc").String(Hex8(f.Crc())).Key("size").Number(static_cast<std::int64_t>(f.Size()));
  json.EndObject();
}

// The keys written here are the same for each file, with null for what could not be read; only the
// signature part depends on the options given.
void PrintJson(const InfoReport& r) {
  JsonWriter json;
  json.BeginObject();
  json.Key("file").String(r.path);
  json.Key("id_label").String(kIdLabel);
  json.Key("old_version").String(r.header.OldLabel);
  json.Key("new_version").String(r.header.NewLabel);
  json.Key("all_or_nothing").Bool(r.header.AllOrNothing != 0);
  json.Key("payload_crc").BeginObject();
  json.Key("stored").String(Hex8(r.stored_crc)).Key("computed").String(Hex8(r.computed_crc));
  json.Key("ok").Bool(r.stored_crc == r.computed_crc).EndObject();
  json.Key("decoded_size");
  r.decoded_size ? json.Number(*r.decoded_size) : json.Null();
  json.Key("compressed_size").Number(r.compressed_size);
  json.Key("entries");
  if (!r.entries_read) {
    json.Null();
  } else {
    json.BeginArray();
    for (const auto& record : r.entries) {
      const TUpdateEntry& e = record.entry;
      json.BeginObject();
      json.Key("operation").String(OperationName(e.Operation)).Key("code").Number(e.Operation);
      json.Key("name").String(e.FileName);
      json.Key("old");
      Fingerprint(json, e.OldFingerprint);
      json.Key("new");
      Fingerprint(json, e.NewFingerprint);
      json.Key("date");
      record.HasDate() ? json.String(DosDateTimeText(e.FileDate)) : json.Null();
      json.Key("data_size").Number(record.data_size);
      json.EndObject();
    }
    json.EndArray();
  }
  if (r.signature) WriteSignatureJson(json, *r.signature);
  json.Key("error");
  r.problem.empty() ? json.Null() : json.String(r.problem);
  json.EndObject();
  std::fputs(json.Text().c_str(), stdout);
}

}  // namespace

// Shows the header of an update file, checks its payload CRC and lists its
// entries.  Exit status 1 with the failure on standard error when the file
// would not be applied; what could be read before is still shown.
int InfoCommand(const Args& command_args) {
  // A copy, since the key options are taken out of it; the loop below treats whatever is not
  // "--json" as the path.
  Args args = command_args;
  std::vector<std::string> key_files;
  try {
    key_files = TakeTrustedKeyOptions(args);
  } catch (const std::invalid_argument& e) {
    return UsageError("info", e.what());
  }
  bool as_json = false;
  std::string path;
  for (const auto& arg : args) {
    if (arg == "--json") {
      as_json = true;
    } else {
      path = arg;
    }
  }
  FileSystem& fs = FileSystem::Default();
  InfoReport report;
  report.path = path;
  try {
    CheckReadable(path);
    // Before the header: the file is held without sharing while it is read.
    report.signature = ReportSignature(path, key_files);
    report.header = ReadUpdateFileHeader(fs, path);
  } catch (const std::exception& e) {
    return ReportFailure(e, path);  // nothing to show: not even a header
  }
  std::optional<std::string> failure;
  try {
    Stream& stream = *report.header.stream;
    report.stored_crc = ReadPayloadCrc(stream, path);
    // The size bytes are read from wherever this call leaves the stream, so nothing may move the
    // position in between.
    report.computed_crc = StreamCrc32(stream);
    std::uint8_t size_bytes[4];
    // Regular files deliver all bytes up to the end in one read.
    if (stream.ReadUpTo(size_bytes, 4) == 4) {
      report.decoded_size = static_cast<std::int32_t>(LoadU32(size_bytes));
      report.compressed_size = stream.Size() - static_cast<std::int64_t>(kCompressedPayloadOffset);
    }
    stream.Seek(kPayloadOffset);
    // A failure thrown here skips the entries, but the CRCs and sizes are already in the report.
    // The check reads the stream, hence the seek before decoding.
    CheckPayloadCrc(stream, report.stored_crc);
    stream.Seek(kPayloadOffset);
    const auto payload = OpenDecodedPayload(stream);
    report.entries_read = true;
    ReadEntries(*payload, report);
  } catch (const Error& e) {
    report.problem = ForTerminal(e.Message());
  }
  if (as_json) {
    PrintJson(report);
  } else {
    PrintText(report);
  }
  // Done after printing, so a bad signature reaches standard error and the exit status but not the
  // JSON "error" key. A problem found earlier takes precedence.
  if (report.problem.empty() && report.signature && report.signature->state != SignatureState::kValid) {
    report.problem = ForTerminal(SignatureFailureMessage(*report.signature, path));
  }
  if (report.problem.empty()) return 0;
  return ReportFailure(Error(report.problem), path);
}

}  // namespace rivelo::tool
