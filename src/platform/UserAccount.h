#pragma once

#include <QString>

namespace lumaret {

// The account the program runs under, as the system's user database knows it.
class UserAccount {
public:
    virtual ~UserAccount() = default;
    // The account's full name: the comment (GECOS) field up to its first comma, else the login
    // name; empty when the system knows neither.
    virtual QString fullName() const = 0;

    static UserAccount& shared();
    static UserAccount* setShared(UserAccount* account);

    // The rule above, on the raw fields (either may be null).
    static QString fullNameFrom(const char* gecos, const char* login);
};

// The password database entry of the real user id.
class PasswdUserAccount final : public UserAccount {
public:
    QString fullName() const override;
};

// For tests: the name it is given.
class FixedUserAccount final : public UserAccount {
public:
    explicit FixedUserAccount(QString name = {}) : name(std::move(name)) { }
    QString fullName() const override { return name; }
    QString name;
};

} // namespace lumaret
