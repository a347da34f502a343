// Test helper: what a ZIP archive holds, read with libzip alone, so that our
// writer is checked by a reader it shares no code with.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "base/bytes.h"

namespace zarvane::testing {

struct ZipEntryView {
  std::string name;
  int method = 0;
  std::string data;        // uncompressed (libzip checks the CRC)
  std::string compressed;  // as stored
};

// Empty with ok = false when libzip cannot read it all.
struct ZipView {
  bool ok = false;
  std::vector<ZipEntryView> entries;
  const ZipEntryView* find(const std::string& name) const {
    for (const auto& entry : entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
};

inline ZipView inspectZip(ByteView bytes) {
  ZipView view;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    return view;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0) return view;
    ZipEntryView entry;
    entry.name = stat.name;
    entry.method = stat.comp_method;
    for (const zip_flags_t flags : {zip_flags_t{0}, zip_flags_t{ZIP_FL_COMPRESSED}}) {
      zip_file_t* file = zip_fopen_index(archive, i, flags);
      if (file == nullptr) return view;
      std::string& out = flags == 0 ? entry.data : entry.compressed;
      out.resize(flags == 0 ? stat.size : stat.comp_size);
      const zip_int64_t got = zip_fread(file, out.data(), out.size());
      char extra;
      const bool clean = got == static_cast<zip_int64_t>(out.size()) && zip_fread(file, &extra, 1) == 0;
      zip_fclose(file);
      if (!clean) return view;
    }
    view.entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  view.ok = true;
  return view;
}

}  // namespace zarvane::testing
