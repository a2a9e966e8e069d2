#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/PersonRole.h"
#include "foundation/ServiceRecords.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

// Decides which calendar meetings are customer calls, who the other side is and which company
// they belong to. From the weakest source to the strongest: the calendar reader's own rule (an
// outside guest makes a customer call), the coach service's verdicts, the roles the user gave to
// guests, and the user's mark on a meeting or its series. It also keeps guests' names (learnt
// from the service and typed by the user), the user's teammates, the organisation's colleagues
// and name, and the companies the user typed. Every store lives in the user defaults.
//
// Main thread only. No operation fails towards its caller.
class CallClassifier final : public QObject {
    Q_OBJECT

public:
    // User-defaults keys of the stores.
    static inline const QString kVerdictsKey = QStringLiteral("calendarVerdicts");
    static inline const QString kNamesKey = QStringLiteral("calendarNames");
    static inline const QString kOverridesKey = QStringLiteral("calendarOverrides");
    static inline const QString kTeammatesKey = QStringLiteral("calendarTeammates2");
    static inline const QString kTypedNamesKey = QStringLiteral("calendarTypedNames");
    static inline const QString kRolesKey = QStringLiteral("calendarRoles");
    static inline const QString kCompaniesKey = QStringLiteral("calendarCompanies");
    static inline const QString kColleaguesKey = QStringLiteral("calendarColleagues");
    static inline const QString kOrganizationKey = QStringLiteral("calendarOrganization");
    // Beside each store the user fills by hand: its keys in the order they were written, oldest
    // first, so a full store gives up its oldest entries instead of all of them.
    static inline const QString kOverridesOrderKey = QStringLiteral("calendarOverridesOrder");
    static inline const QString kTypedNamesOrderKey = QStringLiteral("calendarTypedNamesOrder");
    static inline const QString kRolesOrderKey = QStringLiteral("calendarRolesOrder");
    static inline const QString kCompaniesOrderKey = QStringLiteral("calendarCompaniesOrder");

    // Store bounds. Verdicts, names and teammates are emptied whole past theirs (they are learnt
    // again); the user's own entries give up their oldest.
    static constexpr int kMaxVerdicts = 1000;
    static constexpr int kMaxNames = 2000;
    static constexpr int kMaxOverrides = 500;
    static constexpr int kMaxTeammates = 500;
    static constexpr int kMaxTypedNames = 2000;
    static constexpr int kMaxRoles = 2000;
    static constexpr int kMaxCompanies = 2000;
    static constexpr int kMaxColleagues = 500;

    static constexpr int kMaxMeetingsPerRequest = 25;
    static constexpr double kRequestSpacing = 60;   // seconds between requests
    static constexpr double kRetryAfterFailure = 300; // after a failure or an incomplete answer
    static constexpr int kNotesLimit = 400;          // user-perceived characters of invite text sent

    // The program's single instance, made on first use.
    static CallClassifier& shared();

    // Reads the stores from the user defaults and becomes the sign-in session's organisation
    // hook. The program uses shared(); tests make their own.
    explicit CallClassifier(QObject* parent = nullptr);
    ~CallClassifier() override;

    // Called after a change that can alter what apply() returns.
    std::function<void()> onChange;

    // Learns from the meetings and, when allowed, asks the coach service about those it cannot
    // decide yet. Returns at once; an answer is announced through onChange.
    void classify(const std::vector<CustomerCall>& calls, const std::optional<QString>& ownEmail);
    // The same meetings, in order, with names, isCustomer, customerSource, participant and
    // company decided. Reads the stores only.
    std::vector<CustomerCall> apply(const std::vector<CustomerCall>& calls) const;

    // The user marks a meeting (and its series) as a customer call or not.
    void set(const CustomerCall& call, bool customer);
    // The user gives a guest of `call` a role.
    void setRole(const CustomerCall::Guest& guest, PersonRole role, const CustomerCall& call);
    // The role to show for a guest; `onCustomerCall` is the meeting's isCustomer.
    PersonRole role(const CustomerCall::Guest& guest, bool onCustomerCall) const;
    // The user typed a guest's name (trimmed by the caller).
    void rename(const CustomerCall::Guest& guest, const QString& name);
    // The guest's name was made from its address and the user typed none.
    bool nameIsGuessed(const CustomerCall::Guest& guest) const;
    // The user typed the company of a meeting's other side.
    void setCompany(const QString& name, const CustomerCall& call);
    // The organisation's name and its members' addresses; no list changes nothing.
    void setOrganization(const std::optional<QString>& name, const std::optional<QStringList>& emails);

    // The meeting's classification key: 24 lower-case hexadecimal digits.
    QString key(const CustomerCall& call) const;
    // The series, or the classification key when there is none: one mark covers a series.
    QString overrideKey(const CustomerCall& call) const;
    // One request event of a meeting.
    CalendarClassifyRequest::Event requestEvent(const CustomerCall& call) const;

    const std::map<QString, double>& verdicts() const { return verdicts_; }
    const std::map<QString, QString>& names() const { return names_; }
    const std::map<QString, bool>& overrides() const { return overrides_; }
    const QSet<QString>& teammates() const { return teammates_; }
    const std::map<QString, int>& perWeek() const { return perWeek_; }
    const std::map<QString, QString>& typedNames() const { return typedNames_; }
    const std::map<QString, QString>& roles() const { return roles_; }
    const std::map<QString, QString>& companies() const { return companies_; }
    const QSet<QString>& colleagues() const { return colleagues_; }
    const std::optional<QString>& organizationName() const { return organizationName_; }
    const QSet<QString>& asked() const { return asked_; }
    bool asking() const { return asking_; }
    const QDateTime& nextTry() const { return nextTry_; }

private:
    void learn(const std::vector<CustomerCall>& calls);
    bool shouldAsk(const CustomerCall& call, const QString& key) const;
    bool hasUnnamed(const CustomerCall& call) const;
    CustomerCall applied(const CustomerCall& call) const;
    std::vector<CustomerCall::Guest> theirSide(const std::vector<CustomerCall::Guest>& guests, bool isCustomer) const;
    QStringList companyKeys(const CustomerCall& call, const std::vector<CustomerCall::Guest>& theirs) const;
    std::optional<QString> companyOf(const CustomerCall& call) const;
    std::optional<PersonRole> validRole(const QString& email) const;
    bool isOwnSide(const QString& email) const; // a teammate or a colleague
    static bool isPersonalMail(const QString& email);

    static QCoro::Task<> ask(QPointer<CallClassifier> self, CalendarClassifyRequest request);
    void merge(const CalendarClassifyResponse& answer);
    void failed(const QString& error);

    void saveVerdicts();
    void saveNames();
    void saveOverrides();
    void saveTeammates();
    void saveTypedNames();
    void saveRoles();
    void saveCompanies();

    std::map<QString, double> verdicts_;
    std::map<QString, QString> names_;
    std::map<QString, bool> overrides_;
    QSet<QString> teammates_;
    std::map<QString, int> perWeek_;
    std::map<QString, QString> typedNames_;
    std::map<QString, QString> roles_;
    std::map<QString, QString> companies_;
    QSet<QString> colleagues_;
    std::optional<QString> organizationName_;
    QSet<QString> asked_;
    bool asking_ = false;
    QDateTime nextTry_;

    // Write order of the hand-filled stores, oldest first.
    QStringList overridesOrder_;
    QStringList typedNamesOrder_;
    QStringList rolesOrder_;
    QStringList companiesOrder_;
};

} // namespace lumaret
