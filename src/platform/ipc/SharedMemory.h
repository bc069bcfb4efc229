#pragma once
// A named shared-memory object (the stand-in for a named file mapping and the
// home of the shared events and mutexes), mapped read-write.
//
// Error model: the factories return 0 or an errno value (the details, with
// the name, are in the debug trace); EACCES when the object belongs to
// another user or others may reach it, EINVAL when it is smaller than asked.
// Thread rule: the mapping may be used from any thread; create and destroy on one.
// Lock rule: none; what lives in the mapping brings its own.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
public:
    // Creates the object under the POSIX name of `windowsName` (a stale one
    // of that name is removed first), mode 0600, `size` bytes of zeros.
    static int Create(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out);
    // Opens an existing object of at least `size` bytes and maps `size` bytes.
    static int Open(const std::string& windowsName, std::size_t size, std::unique_ptr<SharedMemory>& out);
    // Removes the name; mappings stay valid until they are closed.
    static void Unlink(const std::string& windowsName);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const std::string& posixName() const { return m_posixName; }

private:
    SharedMemory(void* data, std::size_t size, std::string posixName)
        : m_data(data), m_size(size), m_posixName(std::move(posixName)) {}
    void* m_data;
    std::size_t m_size;
    std::string m_posixName;
};

}  // namespace platform
