/*
 * Resolves the engine factory, remembers it and builds each new engine through it. createEngine
 * takes the remembered factory or, when there is none, has loadModule pick the module's path, load
 * it and look up the exported symbol. The factory pointer is shared state under a mutex; when
 * useLinkedEngine has filled it beforehand, loadModule is not reached. Failures of loading and of
 * the factory itself both leave as EMCIDeviceError.
 */
#include "engine_loader.h"

#include "exceptions.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SOLLUMO_ENGINE_DIR_FROM_BIN
#error "SOLLUMO_ENGINE_DIR_FROM_BIN: the installed module's folder relative to the executable's"
#endif

namespace sollumo::media {
namespace {

std::mutex factoryMutex;
CreateEngineFunction factory = nullptr;

[[noreturn]] void fail(const QString& text)
{
    throw EMCIDeviceError(text.isEmpty() ? QStringLiteral("Unknown error code") : text);
}

// The loader speaks in the locale's encoding, the engine in UTF-8.
[[noreturn]] void failLoading(const char* text)
{
    fail(QString::fromLocal8Bit(text ? text : ""));
}

std::string executableFolder()
{
    std::string path(256, '\0');
    while (true) {
        // readlink neither terminates the text nor reports truncation: a count equal to the buffer
        // size may mean a cut path, so only a shorter count is accepted. A 300-byte path fills the
        // 256 bytes, the buffer doubles to 512, and the second call returns 300.
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (size_t(n) < path.size()) {
            path.resize(size_t(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only absolute paths reach dlopen, so the loader never searches for the module.
std::vector<std::string> candidatePaths()
{
    const std::string folder = executableFolder();
    if (folder.empty())
        return {};
    return {folder + kEngineModuleName,
            folder + SOLLUMO_ENGINE_DIR_FROM_BIN "/" + kEngineModuleName};
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CreateEngineFunction loadModule()
{
    const std::vector<std::string> paths = candidatePaths();
    if (paths.empty())
        failLoading((std::string("Cannot find the player's own folder for ") + kEngineModuleName).c_str());
    // The first candidate that exists; with none, the last, for the loader's
    // own words about what is missing.
    std::string path = paths.back();
    for (const auto& p : paths) {
        if (isFile(p)) {
            path = p;
            break;
        }
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        failLoading(::dlerror());
    ::dlerror();
    void* symbol = ::dlsym(handle, kEngineFactorySymbol);
    if (!symbol) {
        const char* text = ::dlerror();
        // Copied before dlclose, which may overwrite the loader's error text.
        const std::string failure = text ? text : path + ": no " + kEngineFactorySymbol;
        ::dlclose(handle);
        failLoading(failure.c_str());
    }
    return reinterpret_cast<CreateEngineFunction>(symbol);
}

} // namespace

void useLinkedEngine(CreateEngineFunction linked)
{
    std::lock_guard lock(factoryMutex);
    factory = linked;
}

std::unique_ptr<Engine> createEngine()
{
    CreateEngineFunction create = nullptr;
    {
        std::lock_guard lock(factoryMutex);
        // Loading under the lock keeps two first callers from both loading. When loadModule
        // throws, factory stays null, so the next call tries again.
        if (!factory)
            factory = loadModule();
        create = factory;
    }
    std::string failure;
    std::unique_ptr<Engine> engine(create(failure));
    if (!engine)
        fail(QString::fromStdString(failure));
    return engine;
}

} // namespace sollumo::media
