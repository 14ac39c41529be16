// Files: attributes, open files with their time stamp and size, text files, erase, rename, exists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dos_types.h"

namespace dos {

// ---- Attributes -----------------------------------------------------------------------------------
// Reads the attribute word: 0x10 from the host, 0x01 when the owner's write bit is clear, 0x02, 0x04
// and 0x20 from user.DOSATTRIB (without it: hidden for a leading ".", archive set). 2 or 3 when absent.
IoResult GetAttributes(const std::string& path, uint16_t& attr);
// Writes the attribute word: user.DOSATTRIB and the write bits. Where the file system refuses extended
// attributes, fails with 5 unless hidden, system and archive are what it then reads (the defaults).
IoResult SetAttributes(const std::string& path, uint16_t attr);
// True when the attributes of the name can be read (files and directories).
bool FileExists(const std::string& path);

// ---- Open files -----------------------------------------------------------------------------------
enum class OpenMode { Read = 0, Write = 1, ReadWrite = 2 };

// An existing file opened by OpenFile.
struct DosFile {
  int fd = -1;
  std::string hostPath;
};

// Opens an existing regular file. 2 when absent, 3 for a missing directory, 5 for a directory or, when
// the mode writes, a read-only file (for every user, root included).
IoResult OpenFile(const std::string& path, OpenMode mode, DosFile& file);
// The stamp of the open file (packed value and the exact host time).
IoResult GetFileStamp(const DosFile& file, FileStamp& stamp);
// Sets the open file's stamp; an unchanged stamp restores the host time to the nanosecond.
IoResult SetFileStamp(DosFile& file, const FileStamp& stamp);
// The open file's size in bytes.
IoResult GetFileSize(const DosFile& file, uint64_t& size);
// Closes the file (nothing happens when it is not open).
IoResult CloseFile(DosFile& file);

// ---- Text files -----------------------------------------------------------------------------------
// A text file: lines written with CR LF, read with LF or CR LF (the line end is not part of the line).
struct TextFile {
  FILE* fp = nullptr;
  std::string hostPath;
};

// Creates (or empties) the file and opens it for writing. 5 for a read-only file or a directory.
IoResult TextCreate(const std::string& path, TextFile& file);
// Creates the file only when nothing of that name exists (a file, a directory, a link, in any case of
// its letters), and opens it for writing: 80 when the name is taken. Two runs never get one file.
IoResult TextCreateNew(const std::string& path, TextFile& file);
// Opens an existing file for reading.
IoResult TextOpenRead(const std::string& path, TextFile& file);
// Opens an existing file for appending (5 for a read-only file).
IoResult TextOpenAppend(const std::string& path, TextFile& file);
// True at the end of a file opened for reading (or at a Ctrl-Z byte, DOS's end of text).
bool TextEof(TextFile& file);
// Reads one line without its line end.
IoResult TextReadLine(TextFile& file, std::string& line);
// Writes the line and CR LF.
IoResult TextWriteLine(TextFile& file, const std::string& line);
// Writes the bytes as they are, without a line end.
IoResult TextWrite(TextFile& file, const std::string& bytes);
// Writes buffered data to the disk (DOS commit).
IoResult TextCommit(TextFile& file);
// Closes the file; a failed final write is reported here. Nothing happens when it is not open.
IoResult TextClose(TextFile& file);
// True while the file is open.
inline bool TextIsOpen(const TextFile& file) { return file.fp != nullptr; }

// ---- Whole files ----------------------------------------------------------------------------------
// Erases a file: 2 when absent, 5 for a read-only file or a directory. A symbolic link (to a
// directory, or dangling) goes itself; what it points to stays.
IoResult EraseFile(const std::string& path);
// Renames a file within its drive: 5 when the target exists or the source is read-only.
IoResult RenameFile(const std::string& from, const std::string& to);
// Reads a whole file as raw bytes: 2 or 3 when absent, 5 for a directory, 8 (not enough memory) when
// it holds more than maxBytes, 30 when the read fails or comes up short.
IoResult ReadFileBytes(const std::string& path, uint64_t maxBytes, std::string& bytes);

}  // namespace dos
