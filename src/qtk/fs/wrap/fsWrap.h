// File systems that wrap another one: prefix translation, transparent
// decompression of paged compressed blocks, and access statistics.
#pragma once
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "qtk/fs/fsInterfaces.h"

namespace QTK {

// Puts a fixed prefix in front of every path (plain concatenation: a prefix that
// names a folder ends with '/'); its listings give paths without the prefix.
void CreateTransFS(RCPtr<IFileSystem>& fs, const std::string& prefix, RCPtr<IFileSystem> inner);
RCPtr<IFileSystem> CreateTransFS(const std::string& prefix, RCPtr<IFileSystem> inner);

// Hands out files whose first four bytes are a registered coder id decoded;
// opens with fRaw or fWrite give the stored bytes.
void CreateBlockDecompressFS(RCPtr<IBlockDecompressFS>& fs, RCPtr<IFileSystem> inner);
RCPtr<IBlockDecompressFS> CreateBlockDecompressFS(RCPtr<IFileSystem> inner);
// Registers the three coders in the order the start-up uses: "LZSS", "LZIS", "ZLIB".
void RegisterStandardDecoders(IBlockDecompressFS& fs);

// Counts opens, existence tests, listings and reads, and keeps an access log.
// The statistics file system must outlive the blocks it opened.
RCPtr<IStatFS> CreateStatFS(RCPtr<IFileSystem> inner);

}  // namespace QTK
