/*
 * Holds the state behind the call indicator and works out what its views show. Changes mark bits
 * in a dirty set, and flush() turns them into one signal per changed field followed by a general
 * changed(), held back while a Batch is open. User actions travel the other way, through fire() to
 * callbacks the owner set. The display rules are computed from the fields at each call and store
 * nothing, so a change to an input without a field signal must go through touchRules(). The last
 * part converts fields and rules to Qt values for QML.
 */
#include "session/IndicatorModel.h"

#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QJsonObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace lumaret {

namespace {

// Runs a callback the owner set, if any. A throwing owner must not unwind into the view or the
// event loop that fired it.
template <class Callback, class... Args>
void fire(const char* name, const Callback& callback, Args&&... args)
{
    // An unset callback is normal: the action then does nothing.
    if (!callback)
        return;
    // Assigning to the member during the call would otherwise destroy the function object that is
    // still running.
    const Callback copy = callback; // the callback may replace itself
    try {
        copy(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        Log::write(QStringLiteral("indicator %1 failed: %2").arg(QLatin1String(name), Log::outside(QString::fromUtf8(error.what()))));
    } catch (...) {
        Log::write(QStringLiteral("indicator %1 failed").arg(QLatin1String(name)));
    }
}

// The texts follow the order of the set, not the order in which the channels became active.
QStringList channelTexts(const std::set<AudioChannel>& channels)
{
    QStringList texts;
    for (AudioChannel channel : channels)
        texts.append(json::enumText(channel));
    return texts;
}

// An empty optional becomes an invalid QVariant, which QML sees as undefined, so "no value" stays
// distinct from an empty string.
QVariant optionalValue(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant optionalValue(const std::optional<QDateTime>& value) { return value ? QVariant(*value) : QVariant(); }

// One rule of the nudge table. The phrase must be written in lower case, because nudge()
// lower-cases the reason before it searches. Row order matters too: "two questions about the
// future" matches both "two questions" and "future", and the earlier row makes it "One at a time".
struct NudgeRow {
    const char* phrase;
    const char* nudge;
};

// Walked from the top; the first phrase found in the lower-cased reason gives the nudge.
constexpr std::array<NudgeRow, 34> kNudges{{
    {"already told you", "Already answered"},
    {"two questions", "One at a time"},
    {"monologue", "Let them talk"},
    {"talking for", "Let them talk"},
    {"at length", "Let them talk"},
    {"explaining", "Let them talk"},
    {"describing the", "Let them talk"},
    {"hypothetic", "Ask about the past"},
    {"would you", "Ask about the past"},
    {"future", "Ask about the past"},
    {"pitch", "Back to their story"},
    {"selling", "Back to their story"},
    {"leading", "Ask it openly"},
    {"yes/no", "Ask it openly"},
    {"closed", "Ask it openly"},
    {"vague", "Ask for an example"},
    {"fluff", "Ask for an example"},
    {"generic", "Ask for an example"},
    {"general terms", "Ask for an example"},
    {"generalities", "Ask for an example"},
    {"self-rat", "Ask for an example"},
    {"self-scor", "Ask for an example"},
    {"rating her", "Ask for an example"},
    {"rating him", "Ask for an example"},
    {"rating them", "Ask for an example"},
    {"dropped", "Go back to that"},
    {"thread", "Go back to that"},
    {"changed topic", "Go back to that"},
    {"drift", "Back to the goal"},
    {"banter", "Back to the goal"},
    {"joking", "Back to the goal"},
    {"spending time on", "Back to the goal"},
    {"off topic", "Back to the goal"},
    {"browsing", "Back to the goal"},
}};

// The first number in the text: runs of number characters (anything else, the decimal point
// included, ends a run), skipping runs that are not plain decimal digits.
std::optional<double> firstNumber(const QString& text)
{
    // Collects the current run. For "talking for 75 seconds" it holds 75 when the space ends it;
    // "1.5" gives 1, because the point ends the run.
    QString run;
    // Closes the run and gives its value, if it has one. The run is cleared in either case, so the
    // scan can go on after a run such as "½", which counts as a number character but is not a
    // decimal digit.
    auto read = [&run]() -> std::optional<double> {
        if (run.isEmpty())
            return std::nullopt;
        const bool decimal = std::all_of(run.cbegin(), run.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        const double value = decimal ? run.toDouble(&ok) : 0;
        run.clear();
        return ok ? std::optional<double>(value) : std::nullopt;
    };
    // Walks whole code points, so that number characters outside the basic plane are not split
    // into surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c)) {
            run.append(QString::fromUcs4(&c, 1));
            continue;
        }
        if (const auto value = read())
            return value;
    }
    // A number at the very end of the text has no character after it to close its run.
    return read();
}

} // namespace

// ---- change bookkeeping ----

IndicatorModel::Batch::Batch(IndicatorModel& model) : model_(model) { ++model_.batchDepth_; }

// Only the outermost batch flushes. Operations that open a batch can therefore call one another,
// and observers still get one round when the last one closes.
IndicatorModel::Batch::~Batch()
{
    if (--model_.batchDepth_ == 0)
        model_.flush();
}

void IndicatorModel::touch(Field field)
{
    // One bit per field, so a field touched several times in a batch is signalled once. The 64
    // bits also cap the number of fields.
    dirtyFields_ |= quint64(1) << int(field);
    if (batchDepth_ == 0)
        flush();
}

// For state that display rules read but that has no Field of its own, such as talkSeconds and
// speakingFromServer. It leads to changed() without any field signal.
void IndicatorModel::touchRules()
{
    dirtyRules_ = true;
    if (batchDepth_ == 0)
        flush();
}

void IndicatorModel::flush()
{
    // Indexed by the value of Field, so the order must match that enum exactly. A new field needs
    // its signal at the same position; a missing entry at the end would be a null member pointer,
    // and calling it is undefined behaviour.
    static constexpr std::array<void (IndicatorModel::*)(), int(Field::count)> kSignals{
        &IndicatorModel::connectionChanged,
        &IndicatorModel::colorChanged,
        &IndicatorModel::unavailableChanged,
        &IndicatorModel::indicatorReasonChanged,
        &IndicatorModel::indicatorNudgeChanged,
        &IndicatorModel::pausedChanged,
        &IndicatorModel::stoppingChanged,
        &IndicatorModel::suggestionChanged,
        &IndicatorModel::captureProblemsChanged,
        &IndicatorModel::audioOfferChanged,
        &IndicatorModel::degradedDetailChanged,
        &IndicatorModel::notHearingChanged,
        &IndicatorModel::isHoveringChanged,
        &IndicatorModel::activeChannelsChanged,
        &IndicatorModel::lastHeardCustomerChanged,
        &IndicatorModel::historyChanged,
        &IndicatorModel::callPurposeChanged,
        &IndicatorModel::purposeKnownChanged,
        &IndicatorModel::editingChanged,
        &IndicatorModel::customerNameChanged,
        &IndicatorModel::speakingChanged,
        &IndicatorModel::lastSpeakerChanged,
        &IndicatorModel::startedAtChanged,
        &IndicatorModel::onTrackSinceChanged,
        &IndicatorModel::noticeChanged,
        &IndicatorModel::canResumeChanged,
        &IndicatorModel::resumingChanged,
        &IndicatorModel::resumeErrorChanged,
        &IndicatorModel::signedOutChanged,
        &IndicatorModel::feedbackChanged,
        &IndicatorModel::feedbackTypingChanged,
    };
    // Taken first: an observer that writes the model starts a round of its own.
    const quint64 fields = std::exchange(dirtyFields_, 0);
    const bool rules = std::exchange(dirtyRules_, false);
    // A batch in which nothing was marked stays silent.
    if (!fields && !rules)
        return;
    // A slot may delete the model. The guarded pointer goes null then, which ends the loop and
    // skips changed(), so no member is used after the deletion.
    const QPointer<IndicatorModel> self(this);
    for (int i = 0; i < int(Field::count) && self; ++i)
        if (fields & (quint64(1) << i))
            (this->*kSignals[size_t(i)])();
    // Comes after the field signals, and also when only the rules are dirty.
    if (self)
        emit changed();
}

// ---- published fields ----

IndicatorModel::IndicatorModel(QObject* parent) : QObject(parent) { }

IndicatorModel::~IndicatorModel() = default;

// Each of these setters names the member together with its Field. The Field picks the signal from
// the table in flush(), so a mismatched pair would notify the wrong observers.
void IndicatorModel::setConnection(Connection value) { assign(connection_, value, Field::connection); }
void IndicatorModel::setColor(IndicatorColor value) { assign(color_, value, Field::color); }
void IndicatorModel::setUnavailable(bool value) { assign(unavailable_, value, Field::unavailable); }
void IndicatorModel::setIndicatorReason(const QString& value) { assign(indicatorReason_, value, Field::indicatorReason); }
void IndicatorModel::setIndicatorNudge(const QString& value) { assign(indicatorNudge_, value, Field::indicatorNudge); }
void IndicatorModel::setPaused(bool value) { assign(paused_, value, Field::paused); }
void IndicatorModel::setStopping(bool value) { assign(stopping_, value, Field::stopping); }
void IndicatorModel::setSuggestion(const std::optional<Suggestion>& value) { assign(suggestion_, value, Field::suggestion); }
void IndicatorModel::setCaptureProblems(const std::map<AudioChannel, QString>& value)
{
    assign(captureProblems_, value, Field::captureProblems);
}
void IndicatorModel::setAudioOffer(const std::optional<AudioSource>& value) { assign(audioOffer_, value, Field::audioOffer); }
void IndicatorModel::setDegradedDetail(const std::optional<QString>& value)
{
    assign(degradedDetail_, value, Field::degradedDetail);
}
void IndicatorModel::setNotHearing(bool value) { assign(notHearing_, value, Field::notHearing); }
void IndicatorModel::setIsHovering(bool value) { assign(isHovering_, value, Field::isHovering); }
void IndicatorModel::setActiveChannels(const std::set<AudioChannel>& value)
{
    assign(activeChannels_, value, Field::activeChannels);
}
void IndicatorModel::setLastHeardCustomer(const QString& value)
{
    assign(lastHeardCustomer_, value, Field::lastHeardCustomer);
}
void IndicatorModel::setHistory(const std::vector<HistoryItem>& value) { assign(history_, value, Field::history); }
void IndicatorModel::setCallPurpose(const QString& value) { assign(callPurpose_, value, Field::callPurpose); }
void IndicatorModel::setPurposeKnown(bool value) { assign(purposeKnown_, value, Field::purposeKnown); }
void IndicatorModel::setEditing(std::optional<CallField> value) { assign(editing_, value, Field::editing); }
void IndicatorModel::setCustomerName(const QString& value) { assign(customerName_, value, Field::customerName); }
void IndicatorModel::setSpeakingChannels(const std::set<AudioChannel>& value) { assign(speaking_, value, Field::speaking); }
void IndicatorModel::setLastSpeaker(AudioChannel value) { assign(lastSpeaker_, value, Field::lastSpeaker); }
void IndicatorModel::setStartedAt(const std::optional<QDateTime>& value)
{
    // The uptime is read when the start is set, not worked out from the date, so
    // showsCallDetails() measures elapsed time without depending on the wall clock. It is stored
    // before the field is assigned, so observers of startedAt already find it in place.
    startedUptime_ = value ? std::optional(Clock::shared().uptime()) : std::nullopt;
    assign(startedAt_, value, Field::startedAt);
}
void IndicatorModel::setOnTrackSince(const std::optional<QDateTime>& value)
{
    assign(onTrackSince_, value, Field::onTrackSince);
}
void IndicatorModel::setNotice(const std::optional<Notice>& value) { assign(notice_, value, Field::notice); }
void IndicatorModel::setCanResume(bool value) { assign(canResume_, value, Field::canResume); }
void IndicatorModel::setResuming(bool value) { assign(resuming_, value, Field::resuming); }
void IndicatorModel::setResumeError(const std::optional<QString>& value) { assign(resumeError_, value, Field::resumeError); }
void IndicatorModel::setSignedOut(bool value) { assign(signedOut_, value, Field::signedOut); }
void IndicatorModel::setFeedback(const std::optional<CoachFeedback>& value) { assign(feedback_, value, Field::feedback); }
void IndicatorModel::setFeedbackTyping(bool value) { assign(feedbackTyping_, value, Field::feedbackTyping); }

// ---- operations ----

bool IndicatorModel::endFeedbackTyping()
{
    // The return value says whether the keyboard was given up here; reset() uses it to avoid
    // announcing the same release twice.
    if (!feedbackTyping_)
        return false;
    // Cleared before the owner is called, so a callback that comes back here finds nothing left to
    // end.
    setFeedbackTyping(false);
    fire("onEditingChanged", onEditingChanged, false);
    return true;
}

// Returns the model to its idle state between calls. The card survives if keepingFeedback is set,
// and hovering and signedOut are left alone in either case. Observers hear of it after the whole
// reset, but onEditingChanged runs in the middle, when later fields still hold their old values.
void IndicatorModel::reset(bool keepingFeedback)
{
    Batch batch(*this);
    // Read before setEditing() below clears the field, or the release could not be detected.
    const bool wasEditing = editing_.has_value();
    bool keyboardReleased = false;
    if (!keepingFeedback) {
        keyboardReleased = endFeedbackTyping();
        setFeedback(std::nullopt);
    }

    setCallPurpose({});
    setPurposeKnown(true);
    setEditing(std::nullopt);
    // An open call-details field vanishes here, and its late focus loss does nothing: without this
    // the panel would keep the keyboard. Once is enough when the card's typing already gave it up.
    if (wasEditing && !keyboardReleased)
        fire("onEditingChanged", onEditingChanged, false);
    setCanResume(false);
    setResuming(false);
    setResumeError(std::nullopt);
    droppedAt.reset();

    setConnection(Connection::idle);
    setStopping(false);
    setNotHearing(false);
    setColor(IndicatorColor::gray);
    setUnavailable(false);
    setIndicatorReason({});
    setIndicatorNudge({});
    setPaused(false);
    setSuggestion(std::nullopt);
    setCaptureProblems({});
    setAudioOffer(std::nullopt);
    setDegradedDetail(std::nullopt);
    setActiveChannels({});
    setLastHeardCustomer({});
    setHistory({});
    setCustomerName({});
    setSpeakingChannels({});
    // Neither of these has a field signal, so the change is marked by hand. Marking it before the
    // values are cleared is fine here, because the open batch delays the flush to the end.
    if (speakingFromServer || !talkSeconds.empty())
        touchRules();
    speakingFromServer = false;
    setLastSpeaker(AudioChannel::you);
    setStartedAt(std::nullopt);
    talkSeconds.clear();
    talkingSince.clear();
    setOnTrackSince(std::nullopt);
    setNotice(std::nullopt);
}

// Takes the service's word on who is speaking and measures each turn by uptime. A turn is added to
// talkSeconds when it ends, so one still running does not count in yourTalkShare() yet.
void IndicatorModel::setSpeaking(AudioChannel channel, bool on)
{
    Batch batch(*this);
    if (!speakingFromServer) {
        speakingFromServer = true; // from now on `talking` follows the service, not the meter
        touchRules();
    }
    std::set<AudioChannel> channels = speaking_;
    if (on) {
        channels.insert(channel);
        setSpeakingChannels(channels);
        setLastSpeaker(channel);
        // try_emplace leaves an existing start alone, so a repeated "on" within one turn does not
        // shorten it.
        talkingSince.try_emplace(channel, Clock::shared().uptime());
        return;
    }
    channels.erase(channel);
    setSpeakingChannels(channels);
    const auto start = talkingSince.find(channel);
    // An "off" without a matching "on" has no duration to add.
    if (start == talkingSince.end())
        return;
    // A turn from uptime 100.0 to 104.5 adds 4.5 seconds. The floor of zero keeps the total from
    // shrinking should the difference come out negative.
    talkSeconds[channel] += std::max(0.0, Clock::shared().uptime() - start->second);
    talkingSince.erase(start);
    touchRules();
}

// Shows the on-track mark for the given number of seconds, after which a timer takes it away.
void IndicatorModel::markOnTrack(double seconds)
{
    const QDateTime moment = Clock::shared().now();
    setOnTrackSince(moment);
    Scheduler::shared().after(seconds, [self = QPointer<IndicatorModel>(this), moment] {
        // The moment serves as the identity of this mark. With marks of 5 seconds set at 0 and at
        // 3, the first timer fires at 5, finds the newer moment and leaves it; the second clears
        // it at 8. The guarded pointer covers a model deleted in the meantime.
        if (self && self->onTrackSince_ == moment)
            self->setOnTrackSince(std::nullopt);
    });
}

void IndicatorModel::connectionDropped(double uptime)
{
    // Only the first drop of an outage is recorded, so repeated reports do not move its start.
    // markOffline() and reset() clear it again.
    if (connection_ == Connection::offline || droppedAt)
        return;
    droppedAt = uptime;
}

// Clears what is only meaningful while connected: colour, reason, nudge, suggestion and speakers.
// The history, the customer's name, the start time and the talk totals stay, so they are still
// there if the call goes on.
void IndicatorModel::markOffline()
{
    Batch batch(*this);
    droppedAt.reset();
    setConnection(Connection::offline);
    setColor(IndicatorColor::gray);
    setUnavailable(false);
    setIndicatorReason({});
    setIndicatorNudge({});
    setSuggestion(std::nullopt);
    setSpeakingChannels({});
    setOnTrackSince(std::nullopt);
}

// Adds to the same totals as the turns measured by setSpeaking(), so the same stretch of speech
// must not be reported through both.
void IndicatorModel::addTalk(AudioChannel channel, double seconds)
{
    talkSeconds[channel] += seconds;
    touchRules();
}

// Uses the first two words before any bracket, with hyphens also separating words: "Mary-Ann Lee
// (Sales)" gives "MA". A name that is empty or made only of spaces and hyphens gives the fallback.
QString IndicatorModel::initials(const QString& name, const QString& fallback)
{
    const QStringList pieces = name.split(u'(', Qt::SkipEmptyParts);
    const QString text = pieces.isEmpty() ? name : pieces.first();
    QStringList words;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts))
        words.append(part.split(u'-', Qt::SkipEmptyParts));
    if (words.isEmpty())
        return fallback;
    QString letters;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
        // The first user-perceived character, which may span several code units.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, words[i]);
        const qsizetype end = finder.toNextBoundary();
        // Falls back to one code unit if the finder reports no boundary.
        letters += words[i].left(end > 0 ? end : 1);
    }
    return letters.toUpper();
}

// ---- the feedback card ----

void IndicatorModel::closeFeedback()
{
    Batch batch(*this);
    // Comes before the check for a card, so the keyboard is released even if there is none.
    endFeedbackTyping();
    if (!feedback_)
        return;
    CoachFeedback card = *feedback_;
    card.phase = CoachFeedback::Phase::done;
    setFeedback(card);
}

void IndicatorModel::rateCoach(CoachFeedback::Rating rating)
{
    if (!feedback_)
        return;
    // The card is edited as a copy and stored through the setter; changing feedback_ in place
    // would bypass the change signals.
    CoachFeedback card = *feedback_;
    const bool changed = card.rate(rating);
    setFeedback(card);
    // Fires only for a new rating, so tapping the same thumb twice does not report it twice. The
    // model already holds the new card when the owner is called.
    if (changed)
        fire("onFeedback", onFeedback, card);
}

void IndicatorModel::rateCoach(const QString& rating)
{
    // Text that matches no rating is ignored.
    if (const auto value = json::enumFromText<CoachFeedback::Rating>(rating))
        rateCoach(*value);
}

void IndicatorModel::sendFeedback()
{
    if (!feedback_)
        return;
    CoachFeedback card = *feedback_;
    // A card that cannot be sent leaves everything as it was, including the typing state.
    if (!card.send())
        return;
    {
        // This inner scope closes before onFeedback fires. Unless a caller holds a batch of its
        // own, observers have therefore seen the sent card before the owner acts on it.
        Batch batch(*this);
        endFeedbackTyping();
        setFeedback(card);
    }
    fire("onFeedback", onFeedback, card);
    // The sent card stays up for thanksDuration and is then marked done.
    Scheduler::shared().after(thanksDuration, [self = QPointer<IndicatorModel>(this), callId = card.callId] {
        // By then the card may have been removed, closed or replaced by that of another call.
        // Checking both the call and the phase keeps this timer from closing a card it was not
        // started for.
        if (!self || !self->feedback_ || self->feedback_->callId != callId
            || self->feedback_->phase != CoachFeedback::Phase::sent)
            return;
        CoachFeedback done = *self->feedback_;
        done.phase = CoachFeedback::Phase::done;
        self->setFeedback(done);
    });
}

// Ticks are only stored here; the owner receives them with the card when it is sent.
void IndicatorModel::toggleFeedbackReason(const QString& reason)
{
    const auto value = json::enumFromText<CoachFeedback::Reason>(reason);
    if (!feedback_ || !value)
        return;
    CoachFeedback card = *feedback_;
    card.toggle(*value);
    setFeedback(card);
}

void IndicatorModel::setFeedbackText(const QString& text)
{
    if (!feedback_)
        return;
    CoachFeedback card = *feedback_;
    // Stored as typed: trimming at each change would eat the space between two words while the
    // user is still typing. Trimming is left to the code that reads the text.
    card.text = text;
    setFeedback(card);
}

// ---- what the views fire ----

void IndicatorModel::skipSuggestion(const QVariantMap& suggestion)
{
    // Without a handler there is no point in decoding the map.
    if (!onSkipSuggestion)
        return;
    try {
        const Suggestion shown = Plain::fromJson<Suggestion>(QJsonObject::fromVariantMap(suggestion));
        // Exceptions from the handler end inside fire(), so the catch below deals with a map that
        // does not decode to a suggestion.
        fire("onSkipSuggestion", onSkipSuggestion, shown);
    } catch (const DecodeError& error) {
        Log::write(QStringLiteral("indicator: not a question to skip: %1").arg(Log::outside(QString::fromUtf8(error.what()))));
    }
}

void IndicatorModel::pin(const QString& questionId, bool pinned) { fire("onPin", onPin, questionId, pinned); }

void IndicatorModel::togglePause() { fire("onTogglePause", onTogglePause); }

void IndicatorModel::updateCall(const QVariant& participant, const QVariant& goal)
{
    // Keeps "not given" apart from "emptied": a null value becomes nullopt, while a non-null empty
    // string is passed on as an empty string.
    auto detail = [](const QVariant& value) {
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    };
    fire("onUpdateCall", onUpdateCall, detail(participant), detail(goal));
}

void IndicatorModel::announceEditing(bool editing) { fire("onEditingChanged", onEditingChanged, editing); }

void IndicatorModel::stop() { fire("onStop", onStop); }

// Rebuilds the source from the keys that toView() writes for it, so the two must change together.
// Missing keys read as empty, zero or false, and shortName is not read back.
void IndicatorModel::switchAudio(const QVariantMap& source)
{
    AudioSource app;
    app.bundleID = source.value(QStringLiteral("bundleID")).toString();
    app.name = source.value(QStringLiteral("name")).toString();
    app.processCount = source.value(QStringLiteral("processCount")).toInt();
    app.isPlayingAudio = source.value(QStringLiteral("isPlayingAudio")).toBool();
    app.isMeetingApp = source.value(QStringLiteral("isMeetingApp")).toBool();
    // A source without a bundle ID is dropped, whatever else the map holds.
    if (app.bundleID.isEmpty())
        return;
    fire("onSwitchAudio", onSwitchAudio, app);
}

void IndicatorModel::openURL(const QUrl& url) { fire("onOpenURL", onOpenURL, url); }

void IndicatorModel::dismissNotice() { fire("onDismissNotice", onDismissNotice); }

void IndicatorModel::resume() { fire("onResume", onResume); }

void IndicatorModel::signIn() { fire("onSignIn", onSignIn); }

void IndicatorModel::update() { fire("onUpdate", onUpdate); }

// ---- display rules ----

std::optional<Suggestion> IndicatorModel::visibleSuggestion() const
{
    // The stored suggestion may outlive the online state; the other rules ask here so that they
    // agree on when it counts.
    return connection_ == Connection::online ? suggestion_ : std::nullopt;
}

// Offers a waiting question only while no suggestion is on show. The search runs from the back of
// the history, so the last matching entry wins. Pinned ones are passed over, as openPins() lists
// them.
std::optional<HistoryItem> IndicatorModel::upNext() const
{
    if (connection_ != Connection::online || visibleSuggestion())
        return std::nullopt;
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
        if (it->status == QLatin1String("waiting") && !it->pinned)
            return *it;
    return std::nullopt;
}

// Narrower than nudge(): advice that is merely derived from the reason needs a question beside it,
// while an explicit indicatorNudge_ can stand alone.
std::optional<QString> IndicatorModel::shownNudge() const
{
    if (!visibleSuggestion() && !upNext() && indicatorNudge_.isEmpty())
        return std::nullopt;
    return nudge();
}

// Advice exists only for an orange indicator that is online, available and not stopping. An
// explicit nudge wins, then the first matching table row, then a general text, so an orange
// indicator in that state is never left without words.
std::optional<QString> IndicatorModel::nudge() const
{
    if (connection_ != Connection::online || stopping_ || unavailable_ || color_ != IndicatorColor::orange)
        return std::nullopt;
    if (!indicatorNudge_.isEmpty())
        return indicatorNudge_;
    const QString reason = indicatorReason_.toLower();
    for (const NudgeRow& row : kNudges)
        if (reason.contains(QLatin1String(row.phrase)))
            return QString::fromUtf8(row.nudge);
    return QStringLiteral("Try this instead");
}

// Maps the advice to an angle in degrees, where 90 is straight up and 180 fully over. It compares
// against the exact texts in kNudges, so rewording a nudge there without changing it here drops it
// to the default of 90. Without a nudge the result is 0.
double IndicatorModel::nudgeHeading() const
{
    const std::optional<QString> text = nudge();
    if (!text)
        return 0;
    if (*text == QLatin1String("Ask for an example") || *text == QLatin1String("One at a time"))
        return 60;
    if (*text == QLatin1String("Ask about the past") || *text == QLatin1String("Back to the goal"))
        return 120;
    if (*text == QLatin1String("Back to their story"))
        return 180;
    if (*text == QLatin1String("Let them talk")) {
        // Seconds of talking in the reason: 60 or less points straight up, 90 or more fully over.
        const std::optional<double> seconds = firstNumber(indicatorReason_);
        // With no number to scale by, it points fully over.
        if (!seconds)
            return 180;
        // Three degrees per second above 60: 75 seconds gives (75 - 60) * 3 + 90 = 135. 100
        // seconds would give 210 and is held at 180, and 30 would give 0 and is held at 90.
        return std::clamp((*seconds - 60) * 3 + 90, 90.0, 180.0);
    }
    return 90;
}

QString IndicatorModel::customerNamesShown() const
{
    const QStringList parts = customerName_.split(QStringLiteral(", "));
    // Up to three names are shown whole. From four on, two are kept and the rest counted: "A, B,
    // C, D" becomes "A, B +2 others". The count is thus at least 2, so the plural always fits.
    if (parts.size() < 4)
        return customerName_;
    return parts[0] + QStringLiteral(", ") + parts[1] + QStringLiteral(" +") + QString::number(parts.size() - 2)
        + QStringLiteral(" others");
}

// The argument must come from the same uptime clock that setStartedAt() reads.
bool IndicatorModel::showsCallDetails(double uptime) const
{
    if (!startedUptime_ || connection_ != Connection::online)
        return false;
    // An open field keeps the details up past the limit, so they do not vanish under the user's
    // typing.
    if (editing_)
        return true;
    // Known details get two minutes, unknown ones one. At 90 seconds they are hidden if nothing is
    // known, but a name arriving then brings them back until 120.
    const double limit = !customerName_.isEmpty() || !callPurpose_.isEmpty() ? 120 : 60;
    return uptime - *startedUptime_ < limit;
}

bool IndicatorModel::isPinned(const QString& questionId) const
{
    const auto it = std::find_if(history_.begin(), history_.end(),
                                 [&](const HistoryItem& item) { return item.id == questionId; });
    // An ID that is not in the history counts as not pinned.
    return it != history_.end() && it->pinned;
}

// A pinned suggestion holds its place, so this finds the question waiting behind it. Unlike
// upNext() it accepts pinned entries too, and leaves out only the one on show.
std::optional<HistoryItem> IndicatorModel::waitingBehindPin() const
{
    const std::optional<Suggestion> shown = visibleSuggestion();
    if (!shown || !isPinned(shown->id))
        return std::nullopt;
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
        if (it->status == QLatin1String("waiting") && it->id != shown->id)
            return *it;
    return std::nullopt;
}

// Keeps the order of the history. The question on show is left out so that it does not appear
// twice, and an asked one no longer counts as open.
std::vector<HistoryItem> IndicatorModel::openPins() const
{
    const std::optional<Suggestion> shown = visibleSuggestion();
    std::vector<HistoryItem> pins;
    for (const HistoryItem& item : history_)
        if (item.pinned && item.status != QLatin1String("asked") && !(shown && item.id == shown->id))
            pins.push_back(item);
    return pins;
}

std::optional<QUrl> IndicatorModel::savedCallURL() const
{
    return notice_ ? notice_->boardURL() : std::nullopt;
}

bool IndicatorModel::showsSavedCallList() const
{
    // Needs the history to still be filled once the connection is idle; reset() empties both the
    // history and the notice.
    return notice_ && notice_->kind() == Notice::Kind::callSaved && connection_ == Connection::idle
        && !history_.empty();
}

std::optional<CoachFeedback> IndicatorModel::shownFeedback() const
{
    if (!feedback_ || feedback_->phase == CoachFeedback::Phase::done)
        return std::nullopt;
    // While the call is stopping there may be no notice yet, so the card shows without asking
    // isShown(), provided the connection is still online. Afterwards it needs an idle connection
    // and a notice that allows it.
    if (stopping_)
        return connection_ == Connection::online ? feedback_ : std::nullopt;
    return connection_ == Connection::idle && feedback_->isShown(notice_) ? feedback_ : std::nullopt;
}

std::set<AudioChannel> IndicatorModel::talking() const
{
    if (connection_ != Connection::online)
        return {};
    // The first setSpeaking() switches this from the locally active channels to the service's, and
    // it stays that way until reset().
    return speakingFromServer ? speaking_ : activeChannels_;
}

std::optional<double> IndicatorModel::yourTalkShare() const
{
    const auto seconds = [this](AudioChannel channel) {
        const auto it = talkSeconds.find(channel);
        return it == talkSeconds.end() ? 0.0 : it->second;
    };
    const double you = seconds(AudioChannel::you);
    const double total = you + seconds(AudioChannel::customer);
    // Below 20 seconds in total a share would swing too much to mean anything: 12 and 6 seconds
    // give none, while 15 and 45 give 0.25. The limit also rules out a division by zero.
    if (total < 20)
        return std::nullopt;
    return you / total;
}

// ---- the forms QML reads ----

QVariantMap IndicatorModel::toView(const Suggestion& suggestion)
{
    return Plain::toJson(suggestion).toObject().toVariantMap();
}

QVariantMap IndicatorModel::toView(const HistoryItem& item) { return Plain::toJson(item).toObject().toVariantMap(); }

// Written out by hand because the view also needs shortName, which is computed and not a stored
// field.
QVariantMap IndicatorModel::toView(const AudioSource& source)
{
    return {
        {QStringLiteral("bundleID"), source.bundleID},
        {QStringLiteral("name"), source.name},
        {QStringLiteral("shortName"), source.shortName()},
        {QStringLiteral("processCount"), source.processCount},
        {QStringLiteral("isPlayingAudio"), source.isPlayingAudio},
        {QStringLiteral("isMeetingApp"), source.isMeetingApp},
    };
}

QVariantMap IndicatorModel::toView(const Notice& notice)
{
    // Only the kind is always present. The other keys are added when the notice has them, so the
    // view must expect them to be undefined.
    QVariantMap map{{QStringLiteral("kind"), json::enumText(notice.kind())}};
    if (const auto url = notice.boardURL())
        map.insert(QStringLiteral("boardURL"), *url);
    if (const auto reason = notice.noNoteReason())
        map.insert(QStringLiteral("reason"), json::enumText(*reason));
    if (const auto version = notice.minVersion())
        map.insert(QStringLiteral("minVersion"), *version);
    return map;
}

QVariantMap IndicatorModel::toView(const CoachFeedback& card)
{
    QStringList reasons;
    for (CoachFeedback::Reason reason : card.reasons)
        reasons.append(json::enumText(reason));
    QStringList offered;
    // An unrated card offers no reasons, so the list stays empty and the rating key below is
    // missing.
    if (card.rating)
        for (CoachFeedback::Reason reason : CoachFeedback::offered(*card.rating))
            offered.append(json::enumText(reason));
    QVariantMap map{
        {QStringLiteral("callId"), card.callId},
        {QStringLiteral("reasons"), reasons},
        {QStringLiteral("text"), card.text},
        {QStringLiteral("phase"), json::enumText(card.phase)},
        {QStringLiteral("canSend"), card.canSend()},
        {QStringLiteral("offered"), offered}, // the chips the rating offers
    };
    if (card.rating)
        map.insert(QStringLiteral("rating"), json::enumText(*card.rating));
    return map;
}

QString IndicatorModel::connectionText() const { return json::enumText(connection_); }
QString IndicatorModel::colorText() const { return json::enumText(color_); }
QVariant IndicatorModel::suggestionForView() const { return suggestion_ ? QVariant(toView(*suggestion_)) : QVariant(); }

QVariantMap IndicatorModel::captureProblemsForView() const
{
    QVariantMap map;
    for (const auto& [channel, text] : captureProblems_)
        map.insert(json::enumText(channel), text);
    return map;
}

QVariant IndicatorModel::audioOfferForView() const { return audioOffer_ ? QVariant(toView(*audioOffer_)) : QVariant(); }
QVariant IndicatorModel::degradedDetailForView() const { return optionalValue(degradedDetail_); }
QStringList IndicatorModel::activeChannelsForView() const { return channelTexts(activeChannels_); }

QVariantList IndicatorModel::historyForView() const
{
    QVariantList rows;
    for (const HistoryItem& item : history_)
        rows.append(toView(item));
    return rows;
}

QString IndicatorModel::editingText() const { return editing_ ? json::enumText(*editing_) : QString(); }

void IndicatorModel::setEditingText(const QString& field)
{
    // An empty text closes the editor, mirroring editingText(), which gives an empty text when no
    // field is open. An unknown name leaves the current field as it is.
    if (field.isEmpty()) {
        setEditing(std::nullopt);
        return;
    }
    if (const auto value = json::enumFromText<CallField>(field))
        setEditing(*value);
}

QStringList IndicatorModel::speakingForView() const { return channelTexts(speaking_); }
QString IndicatorModel::lastSpeakerText() const { return json::enumText(lastSpeaker_); }
QVariant IndicatorModel::startedAtForView() const { return optionalValue(startedAt_); }
QVariant IndicatorModel::onTrackSinceForView() const { return optionalValue(onTrackSince_); }
QVariant IndicatorModel::noticeForView() const { return notice_ ? QVariant(toView(*notice_)) : QVariant(); }
QVariant IndicatorModel::resumeErrorForView() const { return optionalValue(resumeError_); }
QVariant IndicatorModel::feedbackForView() const { return feedback_ ? QVariant(toView(*feedback_)) : QVariant(); }

QVariant IndicatorModel::visibleSuggestionForView() const
{
    const auto shown = visibleSuggestion();
    return shown ? QVariant(toView(*shown)) : QVariant();
}

QVariant IndicatorModel::upNextForView() const
{
    const auto item = upNext();
    return item ? QVariant(toView(*item)) : QVariant();
}

QVariant IndicatorModel::shownNudgeForView() const { return optionalValue(shownNudge()); }
QVariant IndicatorModel::nudgeForView() const { return optionalValue(nudge()); }

QVariant IndicatorModel::waitingBehindPinForView() const
{
    const auto item = waitingBehindPin();
    return item ? QVariant(toView(*item)) : QVariant();
}

QVariantList IndicatorModel::openPinsForView() const
{
    QVariantList rows;
    for (const HistoryItem& item : openPins())
        rows.append(toView(item));
    return rows;
}

QVariant IndicatorModel::savedCallURLForView() const
{
    const auto url = savedCallURL();
    return url ? QVariant(*url) : QVariant();
}

QVariant IndicatorModel::shownFeedbackForView() const
{
    const auto card = shownFeedback();
    return card ? QVariant(toView(*card)) : QVariant();
}

QStringList IndicatorModel::talkingForView() const { return channelTexts(talking()); }

// A share of 0 is still a value; only too little talk gives an invalid QVariant, so the view must
// not treat the two alike.
QVariant IndicatorModel::yourTalkShareForView() const
{
    const auto share = yourTalkShare();
    return share ? QVariant(*share) : QVariant();
}

} // namespace lumaret
