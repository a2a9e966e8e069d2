#pragma once

#include <QString>

namespace lumaret {

// Where the program keeps its files (XDG base directories on Linux).
class Paths {
public:
    virtual ~Paths() = default;
    virtual QString configDir() const = 0; // settings (the user defaults)
    virtual QString stateDir() const = 0;  // the log
    virtual QString dataDir() const = 0;   // anything else the program keeps
    virtual QString cacheDir() const = 0;

    QString defaultsFile() const;
    QString logFile() const;
    // Creates the program's own folders and makes those of the settings and the log, and these
    // files, private (0700, 0600); called once at start. False when a folder could not be made
    // or made private.
    bool ensureCreated() const;

    static Paths& shared();
    static Paths* setShared(Paths* paths);
};

class XdgPaths final : public Paths {
public:
    QString configDir() const override;
    QString stateDir() const override;
    QString dataDir() const override;
    QString cacheDir() const override;
};

// Every folder below one root; for tests.
class RootedPaths final : public Paths {
public:
    explicit RootedPaths(QString root) : root_(std::move(root)) { }
    QString configDir() const override { return root_ + QStringLiteral("/config"); }
    QString stateDir() const override { return root_ + QStringLiteral("/state"); }
    QString dataDir() const override { return root_ + QStringLiteral("/data"); }
    QString cacheDir() const override { return root_ + QStringLiteral("/cache"); }

private:
    QString root_;
};

} // namespace lumaret
