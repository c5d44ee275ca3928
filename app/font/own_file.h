// Writing and deleting a file of our own in a folder that other users may
// also write to (the data folder is machine-wide).
#pragma once

#include <cstddef>
#include <string>

// Makes `path` hold exactly `size` bytes from `data`: creates it with mode
// 0644, or empties a regular file of ours that is already there and writes it
// again. Refuses a symbolic link, anything that is not a regular file, a file
// of another user and a file with further hard links, so that a name planted
// in the folder cannot turn the write onto another file. False when the file
// could not be made or not every byte was written.
bool WriteOwnFile(const std::string& path, const char* data, size_t size);

// Deletes `path` when it is a regular file of ours; leaves anything else.
// False when nothing was deleted.
bool RemoveOwnFile(const std::string& path);
