/*
 * Writes a small archive to disk from a list of members, as a gzipped tar or a zip that may be
 * encrypted. Format, filter and encryption are chosen before the file is opened, then each
 * member's header is written and, for regular files, its bytes. Closing finishes the archive, and
 * freeing releases the writer.
 */
#pragma once

// Test archives for the managed-tool tests, written with libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tidewharf::core::managed_binary {

struct ArchiveMember {
  std::string path;
  // The bytes of a File or the link target of a Symlink; not used for a Directory.
  std::string content;
  enum class Type { File, Directory, Symlink } type = Type::File;
};

enum class ArchiveForm { TarGz, Zip, EncryptedZip };

// A test archive of `members`, in order.
inline void write_test_archive(const std::filesystem::path& file, ArchiveForm form, const std::vector<ArchiveMember>& members) {
  archive* a = archive_write_new();
  if (form == ArchiveForm::TarGz) {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  } else {
    archive_write_set_format_zip(a);
  }
  if (form == ArchiveForm::EncryptedZip) {
    // ASSERT_ macros return from the function they stand in, so this helper must return void, and
    // a failure ends the helper but not the calling test.
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK) << archive_error_string(a);
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    switch (m.type) {
      case ArchiveMember::Type::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        // The size is part of the header, so it must be set before the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case ArchiveMember::Type::Directory:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case ArchiveMember::Type::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, m.content.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (m.type == ArchiveMember::Type::File) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace tidewharf::core::managed_binary
