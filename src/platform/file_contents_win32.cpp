// A source's bytes on Windows: mapped when large and on a local fixed disk,
// else read.
#include "platform/file_contents.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <utility>

#include "platform/fs.h"

namespace zarvane::platform {
namespace {

// FileFsDeviceInformation's result as ntifs.h defines it, with the flags that
// rule a volume out. The call is looked up at run time: not every SDK's
// winternl.h declares it.
struct DeviceInformation {
  ULONG deviceType;
  ULONG characteristics;
};
constexpr ULONG kFileDeviceDisk = 0x07, kFileDeviceDiskFileSystem = 0x08;
constexpr ULONG kRemovableMedia = 0x01, kFloppyDiskette = 0x04, kRemoteDevice = 0x10, kVirtualVolume = 0x40,
                kPortableDevice = 0x4000;
// Attributes of a file whose data is elsewhere (a cloud file not yet downloaded,
// a file moved to slower storage): reading it fetches the data over a
// connection that may fail. winnt.h of older SDKs lacks the last two.
constexpr DWORD kDataElsewhere = FILE_ATTRIBUTE_OFFLINE | 0x00040000 /* RECALL_ON_OPEN */ |
                                 0x00400000 /* RECALL_ON_DATA_ACCESS */;
constexpr int kFileFsDeviceInformation = 4;
using QueryVolume = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);

// Whether a fault inside a mapping of the file could only mean a failing disk:
// its data lies whole on a local, fixed disk.
bool safeToMap(HANDLE file) {
  static const auto query = reinterpret_cast<QueryVolume>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  if (query == nullptr) return false;
  IO_STATUS_BLOCK status;
  DeviceInformation info;
  if (query(file, &status, &info, sizeof info, kFileFsDeviceInformation) < 0) return false;
  if ((info.deviceType != kFileDeviceDisk && info.deviceType != kFileDeviceDiskFileSystem) ||
      (info.characteristics & (kRemovableMedia | kFloppyDiskette | kRemoteDevice | kVirtualVolume | kPortableDevice)) !=
          0) {
    return false;
  }
  FILE_BASIC_INFO basic;
  return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & kDataElsewhere) == 0;
}

}  // namespace

Result<FileContents> FileContents::load(std::string_view path) {
  auto file = InputFile::open(path, OtherWriters::kDenied);
  if (!file) return fail(file.error());
  auto size = file->size();
  if (size && *size >= kMapFromSize && *size <= SIZE_MAX && safeToMap(file->handle().native())) {
    const HANDLE mapping = CreateFileMappingW(file->handle().native(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0); view != nullptr) {
        FileContents contents;
        contents.mapped_ = static_cast<const std::uint8_t*>(view);
        contents.mappedSize_ = static_cast<std::size_t>(*size);
        contents.mapping_ = mapping;
        contents.file_ = std::move(file->handle());
        return contents;
      }
      CloseHandle(mapping);
    }
  }
  // Read instead: a small file, another kind of volume, or a mapping refused.
  auto read = file->readAll();
  if (!read) return fail(read.error());
  return FileContents(std::move(*read));
}

void FileContents::release() {
  if (mapped_ != nullptr) UnmapViewOfFile(mapped_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapped_ = nullptr;
  mappedSize_ = 0;
  mapping_ = nullptr;
  (void)file_.close();
  read_ = Bytes();
}

}  // namespace zarvane::platform
