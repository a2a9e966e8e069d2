#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace lumaret {

// Whether the program may read other apps' windows through the accessibility tree, and the
// system's way of granting it. On this desktop that is the AT-SPI bus being enabled.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // True when the accessibility tree can be read. Never prompts.
    virtual bool isTrusted() = 0;
    // Asks the system to grant access (here: turns the AT-SPI bus on). The result is not reported.
    virtual void prompt() = 0;

    static Accessibility& shared();
    static Accessibility* setShared(Accessibility* accessibility);
};

// The AT-SPI status ("org.a11y.Bus", property "IsEnabled" of "org.a11y.Status") on a bus,
// the session bus unless told otherwise.
class AtSpiAccessibility final : public Accessibility {
public:
    static constexpr int callTimeoutMs = 500;

    explicit AtSpiAccessibility(std::optional<QDBusConnection> bus = std::nullopt);
    bool isTrusted() override;
    void prompt() override;

private:
    QDBusConnection bus() const;
    std::optional<QDBusConnection> bus_;
};

// For tests: trusted when told so; counts prompts.
class FakeAccessibility final : public Accessibility {
public:
    bool isTrusted() override { return trusted; }
    void prompt() override { ++prompts; }

    bool trusted = false;
    int prompts = 0;
};

} // namespace lumaret
