#pragma once

#include "calendar/CustomerCall.h"
#include "calendar/PersonRole.h"
#include "meetings/NotesSection.h"
#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <optional>

namespace lumaret {

// The page of one upcoming meeting as the view sees it: the values it is given, its own view
// state (focus, editing, typed names and company, the switch question, the row under the
// pointer) and the rules that commit what was typed. MeetingPage.qml only shows it and reports
// clicks and keys; the meeting screen fills it. Main thread only.
//
// Focus is a text: "" (none), "goal", "notes", "company" or "name:" followed by a guest's address.
class MeetingPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting screen")
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool coached READ coached NOTIFY changed)
    Q_PROPERTY(bool isCustomer READ isCustomer WRITE setCustomer NOTIFY changed)
    Q_PROPERTY(QString goal READ goal WRITE setGoal NOTIFY changed)
    Q_PROPERTY(bool typingGoal READ typingGoal NOTIFY changed)
    Q_PROPERTY(bool goalSourceShown READ goalSourceShown NOTIFY changed)
    Q_PROPERTY(QString goalSource READ goalSourceText NOTIFY changed)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
    Q_PROPERTY(bool typingNotes READ typingNotes NOTIFY changed)
    Q_PROPERTY(QString sizingText READ sizingText NOTIFY changed)
    Q_PROPERTY(bool notesBlank READ notesBlank NOTIFY changed)
    Q_PROPERTY(QString notesShown READ notesShown NOTIFY changed)
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(bool seeMoreShown READ seeMoreShown NOTIFY changed)
    Q_PROPERTY(QString seeMoreText READ seeMoreText NOTIFY changed)
    Q_PROPERTY(QString refreshShown READ refreshShown NOTIFY changed)
    Q_PROPERTY(bool pullEnabled READ pullEnabled NOTIFY changed)
    Q_PROPERTY(QString waitText READ waitText NOTIFY changed)
    Q_PROPERTY(QString company READ company WRITE setCompany NOTIFY changed)
    Q_PROPERTY(QVariantList guests READ guestList NOTIFY guestsChanged)
    Q_PROPERTY(int guestsNotShown READ guestsNotShown NOTIFY guestsChanged)
    Q_PROPERTY(QString notShownText READ notShownText NOTIFY guestsChanged)
    Q_PROPERTY(bool coachShown READ coachShown NOTIFY changed)
    Q_PROPERTY(QString coachLabel READ coachLabel NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    Q_PROPERTY(QString focus READ focus WRITE setFocus NOTIFY changed)
    Q_PROPERTY(bool notesOnly READ notesOnly NOTIFY changed)
public:
    static inline const QString kPlaceholderColor = QStringLiteral("#6B7079");
    static inline const QString kLockedHelp = QStringLiteral(
        "Norvane prepared these notes before the call. Once coaching has started for a meeting, it doesn’t write them again.");
    static inline const QString kReplaceTitle = QStringLiteral("Replace your notes with Norvane’s new version?");
    static inline const QString kNotesPrompt = QStringLiteral("Context and questions for the coach");
    // The coach button shows from this many seconds before the start.
    static constexpr qint64 kCoachLead = 600;

    // What the page reads and writes through; an empty one reads as nothing and does nothing.
    struct Bindings {
        std::function<QString()> goal;
        std::function<void(const QString&)> setGoal;
        std::function<QString()> notes;
        std::function<void(const QString&)> setNotes;
        std::function<bool()> isCustomer;
        std::function<void(bool)> setCustomer;
    };
    struct Actions {
        std::function<void()> onBack;
        std::function<void()> onStart;
        std::function<void()> onSwitch;
        std::function<void()> onStop;
        std::function<void(const CustomerCall::Guest&, const QString&)> onRename;
        std::function<void(const QString&)> onCompany;
        std::function<PersonRole(const CustomerCall::Guest&)> role;
        std::function<void(const CustomerCall::Guest&, PersonRole)> onRole;
        std::function<void()> onEditNotes;
        std::function<void()> onResetNotes;
        std::function<void()> onRefreshNotes;
        std::function<void(bool)> onExpandNotes;
    };

    explicit MeetingPageState(QObject* parent = nullptr);
    ~MeetingPageState() override;

    Bindings bindings;
    Actions actions;

    // ---- what the page is given ----
    const CustomerCall& call() const { return call_; }
    void setCall(const CustomerCall& call);
    void setFlags(bool live, bool coached, bool coachingOther);
    void setGoalSource(const std::optional<QString>& source);
    // The time the page is built at: the coach button's rule reads it.
    void setNow(const QDateTime& now);
    const QDateTime& now() const { return now_; }
    void setNotesSection(const NotesSection& section);
    const NotesSection& notesSection() const { return section_; }
    // Draws a field as being typed in, a row as hovered, or only the notes block.
    void setPreview(const QString& field);
    void setPreviewHovered(const std::optional<QString>& email);
    void setPreviewNotesOnly(bool on);
    // The bindings' values changed elsewhere.
    void bindingsChanged() { touch(); }

    // ---- what the view reads ----
    int revision() const { return revision_; }
    QString title() const;
    QString dateText() const { return when(call_); }
    bool live() const { return live_; }
    bool coached() const { return coached_; }
    bool coachingOther() const { return coachingOther_; }
    bool isCustomer() const;
    QString goal() const;
    bool typingGoal() const;
    bool goalSourceShown() const { return goalSource_.has_value() && !typingGoal(); }
    QString goalSourceText() const { return goalSource_.value_or(QString()); }
    QString notes() const;
    bool typingNotes() const;
    // The hidden text that sizes the notes editor: a blank added so a last empty line counts.
    QString sizingText() const;
    bool notesBlank() const { return section_.text.trimmed().isEmpty(); }
    QString notesShown() const;
    bool statusShown() const { return section_.line.has_value() && !typingNotes(); }
    QString statusLine() const { return section_.line.value_or(QString()); }
    bool canReset() const { return section_.canReset; }
    bool seeMoreShown() const { return section_.firstSection.has_value(); }
    QString seeMoreText() const;
    // The refresh control at the last tick: "none", "button", "locked" or "count".
    QString refreshShown() const;
    bool pullEnabled() const;
    QString waitText() const;
    QString company() const;
    QVariantList guestList() const;
    // The guests of the invitation the table does not list, and what it says of them.
    int guestsNotShown() const;
    QString notShownText() const;
    bool coachShown() const;
    QString coachLabel() const;
    bool switching() const { return switching_; }
    QString focus() const { return focus_; }
    bool notesOnly() const { return previewNotesOnly_; }
    bool editingGoal() const { return editingGoal_; }
    bool editingNotes() const { return editingNotes_; }
    const std::map<QString, QString>& names() const { return names_; }
    const std::optional<QString>& typedCompany() const { return typedCompany_; }
    const std::optional<QString>& under() const { return under_; }

    // "Today · 14:00 – 14:30", or the day as "ddd d MMM" in the user's locale, local time.
    static QString when(const CustomerCall& call);
    // "Try again in " and the seconds left rounded up, " s".
    static QString waitFor(const QDateTime& until, const QDateTime& now);
    // Trimmed of blanks and tabs only.
    static QString trimBlanks(const QString& text);

    // ---- what the view reports ----
    void setCustomer(bool customer);
    void setGoal(const QString& goal);
    void setNotes(const QString& notes);
    void setCompany(const QString& text);
    // Moves the focus and acts on the field it left.
    void setFocus(const QString& field);
    Q_INVOKABLE void clickGoal();
    Q_INVOKABLE void clickNotes();
    // Where line `index` of the drawn notes lies in the notes, and the line holding a character
    // of them: asked of the notes here, so the view never copies long notes into its script.
    Q_INVOKABLE QVariantMap notesPlace(int index) const;
    Q_INVOKABLE int notesLineAt(int position) const;
    Q_INVOKABLE void pull();
    Q_INVOKABLE void resetNotes();
    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void pressCoach();
    Q_INVOKABLE void confirmSwitch();
    Q_INVOKABLE void dismissSwitch();
    Q_INVOKABLE void back();
    // The page leaves the screen.
    void leave();
    // The company as typed is kept (Return in its field, or the field left).
    Q_INVOKABLE void commitCompany();

    // The people table: a guest's name as typed, else the calendar's; typing; Return.
    Q_INVOKABLE QString nameOf(const QString& email) const;
    Q_INVOKABLE void setName(const QString& email, const QString& text);
    Q_INVOKABLE void rename(const QString& email);
    Q_INVOKABLE QString roleOf(const QString& email) const;
    Q_INVOKABLE void pickRole(const QString& email, const QString& raw);
    Q_INVOKABLE void enterRow(const QString& email);
    Q_INVOKABLE void leaveRow(const QString& email);
    Q_INVOKABLE bool highlighted(const QString& email) const;

signals:
    void changed();
    // Only when the guests themselves change, so the table's rows (and a name being typed) stay.
    void guestsChanged();

private:
    void touch();
    std::optional<CustomerCall::Guest> guest(const QString& email) const;
    void updateTicking();
    QDateTime tickNow() const;

    CustomerCall call_;
    bool live_ = false;
    bool coached_ = false;
    bool coachingOther_ = false;
    std::optional<QString> goalSource_;
    QDateTime now_;
    NotesSection section_;
    QString preview_;
    std::optional<QString> previewHovered_;
    bool previewNotesOnly_ = false;

    QString focus_;
    bool editingGoal_ = false;
    bool editingNotes_ = false;
    std::map<QString, QString> names_;
    std::optional<QString> typedCompany_;
    bool switching_ = false;
    std::optional<QString> under_;

    int revision_ = 0;
    TimerId tick_ = 0;
    QDateTime ticked_;
};

} // namespace lumaret
