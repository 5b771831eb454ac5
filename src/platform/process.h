// Facts about the running process that only the operating system knows.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace rad::platform {

// Full path of the running executable; empty when the system does not say.
std::string ExecutablePath();
// Full path of the module that holds the system's code (the executable itself here).
std::string ModulePath();

// A thread for background work that may start before the console control is in place: it
// never takes the signals that control waits for, so they reach the thread that waits for them.
std::thread StartBackgroundThread(std::function<void()> body);

// The cores this process may run on (what it is held to, not what the machine has); at least 1.
unsigned UsableCores();

// Directory part of a path, including its trailing separator; empty when there is none.
std::string DirectoryOf(const std::string& path);
// File part of a path, without any directory.
std::string FileNameOf(const std::string& path);
// The path with its extension replaced (or added, when it has none).
std::string ChangeExtension(const std::string& path, const std::string& extension);

}  // namespace rad::platform
