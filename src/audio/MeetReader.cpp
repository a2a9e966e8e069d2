/*
 * Finds out who is on a Google Meet call and who is speaking by walking a browser's accessibility
 * tree. read() drives the work: it copies the settings, lists the windows when the last listing
 * has gone stale, lets check() choose one web area to hold, has scan() find the participant tiles
 * in it, and then looks at the tiles' class lists for the speaking mark. keep() turns found tiles
 * into the current tiles and the roster. The settings are copied under lock_, while the held page,
 * tiles, roster and timers are used without it and so rely on reads running one at a time.
 */
#include "audio/MeetReader.h"

#include "platform/Clock.h"

#include <QChar>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace lumaret {

namespace {

// As a "last done" time this makes any age infinite, so the next age test in read() passes
// whatever the clock says.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr int kPageBudget = 2000;
// Levels count from 0 at the window itself, so nodes at levels 0 to 38 are looked at and level 39
// is not.
constexpr int kPageLevels = 39;
constexpr int kScanBudget = 2000;
constexpr int kProbeBudget = 400;
constexpr int kTileDepth = 60;
// The tile's direct children are depth 0, so texts are gathered from depths 0 to 29.
constexpr int kNameDepth = 29;

const QString kWebArea = QStringLiteral("AXWebArea");
const QString kGroup = QStringLiteral("AXGroup");
const QString kStaticText = QStringLiteral("AXStaticText");
const QString kLandmarkMain = QStringLiteral("AXLandmarkMain");
const QString kLandmark = QStringLiteral("AXLandmark");
const QString kTile = QStringLiteral("tile");
const QString kMark = QStringLiteral("mark");

QString sourceText(MeetReader::Source s)
{
    return s == MeetReader::Source::page ? QStringLiteral("the page") : QStringLiteral("the floating window");
}

QString classFor(const MeetReader::Classes& classes, const QString& which)
{
    auto it = classes.find(which);
    return it == classes.end() ? QString() : it->second;
}

bool contains(const std::vector<QString>& list, const QString& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Blank means whitespace only; line breaks are not trimmed away.
QString trimBlanks(const QString& text)
{
    auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

bool isBlankPage(const std::optional<QString>& url)
{
    // A web area that reports no address at all counts as blank, just like an empty one or
    // about:blank, and so stays a candidate for the floating window.
    if (!url)
        return true;
    const QString t = trimBlanks(*url);
    return t.isEmpty() || t.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

enum class Phase { toMain, inMain };

// Depth-first search for tiles inside the main landmark. `phase` is passed by value, so entering
// the landmark affects only the subtree below it, while `budget` is a reference shared by the
// whole search.
void search(const MeetNodeRef& node, const MeetNodeLook& look, int depth, Phase phase, const QString& tileClass,
            int& budget, MeetReader::Found& found)
{
    if (phase == Phase::toMain && look.subrole) {
        if (*look.subrole == kLandmarkMain)
            phase = Phase::inMain;
        else if (look.subrole->startsWith(kLandmark))
            return; // other landmarks never hold the tiles
    }
    // A tile whose name is missing or ambiguous is left out of `found`, yet the search still stops
    // at it.
    if (phase == Phase::inMain && look.role == kGroup && contains(look.classes, tileClass)) {
        // Never searched below a tile, named or not.
        if (auto n = MeetReader::name(*node, look))
            found.emplace_back(node, *n);
        return;
    }
    for (const MeetNodeRef& child : look.children) {
        if (!(depth < kTileDepth && budget > 0))
            break;
        // Charged before the child is examined, so null and unreadable children cost budget too.
        // The starting node is not charged.
        --budget;
        if (!child)
            continue;
        auto childLook = child->look();
        if (!childLook)
            continue;
        search(child, *childLook, depth + 1, phase, tileClass, budget, found);
    }
}

// Gathers non-empty static texts in tree order and stops looking once there are two, because
// name() only has to tell exactly one from none or several.
void collectTexts(const std::vector<MeetNodeRef>& children, int depth, std::vector<QString>& texts)
{
    for (const MeetNodeRef& child : children) {
        if (depth > kNameDepth || texts.size() >= 2)
            continue;
        if (!child)
            continue;
        auto look = child->look();
        if (!look)
            continue;
        // The label of a control inside the tile would otherwise count as a second text and leave
        // the tile without a name.
        if (MeetReader::buttons().contains(look->role))
            continue;
        if (look->role == kStaticText) {
            const QString text = look->value.value_or(QString()).trimmed();
            if (!text.isEmpty())
                texts.push_back(text);
            continue;
        }
        collectTexts(look->children, depth + 1, texts);
    }
}

// Ascending by code point, so capitalised names come before lower-case ones.
bool codePointLess(const QString& a, const QString& b)
{
    // QString's own ordering compares UTF-16 units, which misplaces characters beyond U+FFFF:
    // U+1F600 starts with the unit D83D and would come before U+FF21, though its code point is
    // higher.
    const auto ua = a.toUcs4();
    const auto ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

MeetReader::MeetReader(std::shared_ptr<MeetBrowser> browser, std::function<double()> clock)
    : browser_(std::move(browser))
    , clock_(clock ? std::move(clock) : std::function<double()>([] { return Clock::shared().uptime(); }))
    , classes_(builtIn())
    , checkedAt_(kMinusInfinity)
    , scannedAt_(kMinusInfinity)
{
}

const MeetReader::Classes& MeetReader::builtIn()
{
    static const Classes table{{kTile, QStringLiteral("dkjMxf")}, {kMark, QStringLiteral("kssMZb")}};
    return table;
}

const QSet<QString>& MeetReader::buttons()
{
    static const QSet<QString> roles{
        QStringLiteral("AXButton"),      QStringLiteral("AXPopUpButton"),  QStringLiteral("AXMenuButton"),
        QStringLiteral("AXCheckBox"),    QStringLiteral("AXRadioButton"),  QStringLiteral("AXLink"),
        QStringLiteral("AXTextField"),   QStringLiteral("AXTextArea"),
    };
    return roles;
}

namespace {
std::mutex hostMutex;
QString& hostSetting()
{
    static QString host = QStringLiteral("meet.google.com");
    return host;
}
} // namespace

QString MeetReader::meetHost()
{
    std::lock_guard guard(hostMutex);
    return hostSetting();
}

void MeetReader::setMeetHost(const QString& host)
{
    std::lock_guard guard(hostMutex);
    // Stored in lower case because isMeet() lower-cases the page's host and then compares for
    // equality.
    hostSetting() = host.toLower();
}

// For example, " José  GARCÍA " becomes "jose garcia". Decomposing comes first so that "é" splits
// into "e" and a separate accent that can be dropped. A name of nothing but blanks or marks gives
// an empty key.
QString MeetReader::key(const QString& name)
{
    // Decompose, drop the combining marks, fold the case.
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    folded = folded.toCaseFolded();
    QStringList pieces;
    QString piece;
    for (QChar c : folded) {
        if (c.isSpace()) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char(' '));
}

// The whole host must match, so a subdomain or a longer host is refused; scheme, port and path
// play no part. A missing or malformed address is not Meet.
bool MeetReader::isMeet(const std::optional<QString>& url)
{
    if (!url)
        return false;
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString host = parsed.host();
    if (host.isEmpty())
        return false;
    return host.toLower() == meetHost();
}

// Both lists come out in depth-first order, window by window, and check() takes the first Meet
// page. The budget is shared by all the windows, so a very large early window can use up what
// later ones would need.
MeetReader::Pages MeetReader::pages(const std::vector<MeetNodeRef>& windows)
{
    Pages result;
    int budget = kPageBudget;
    std::function<void(const MeetNodeRef&, int)> walk = [&](const MeetNodeRef& node, int level) {
        if (level >= kPageLevels || budget < 1 || !node)
            return;
        auto look = node->look();
        if (!look)
            return; // passed over without cost
        --budget;
        if (look->role == kWebArea) {
            // A web area is classified, never descended into.
            if (isMeet(look->url))
                result.meet.push_back(node);
            else if (isBlankPage(look->url))
                result.blank.push_back(node);
            return;
        }
        for (const MeetNodeRef& child : look->children)
            walk(child, level + 1);
    };
    for (const MeetNodeRef& w : windows)
        walk(w, 0);
    return result;
}

std::optional<MeetReader::TileSearch> MeetReader::tiles(const MeetNodeRef& node, const QString& tileClass,
                                                        int budget)
{
    // Without a class to look for, the answer is a complete search with no tiles. It must differ
    // from nullopt, which makes scan() give up the held page.
    if (tileClass.isEmpty())
        return TileSearch{{}, true};
    auto look = node ? node->look() : std::nullopt;
    if (!look)
        return std::nullopt;
    TileSearch result;
    search(node, *look, 0, Phase::toMain, tileClass, budget, result.found);
    // A search that spends its last unit on the final node also counts as cut short, because the
    // remaining budget is then 0.
    result.whole = budget > 0;
    return result;
}

std::optional<QString> MeetReader::name(MeetNode&, const MeetNodeLook& look)
{
    std::vector<QString> texts;
    collectTexts(look.children, 0, texts);
    // Exactly one text is taken as the name. With two or more there is no telling which is the
    // name, so the tile goes unnamed.
    if (texts.size() == 1)
        return texts.front();
    return std::nullopt;
}

// An absent or blank setting leaves the current class in place. A changed class takes effect at
// the next read(), which rescans when the classes differ from those of the last scan.
void MeetReader::configure(const ReaderSettings& settings)
{
    std::lock_guard guard(lock_);
    for (const QString& which : {kTile, kMark}) {
        auto it = settings.find(which);
        if (it == settings.end())
            continue;
        const QString value = trimBlanks(it->second);
        if (!value.isEmpty())
            classes_[which] = value;
    }
}

void MeetReader::ownNames(const std::vector<QString>& names)
{
    QSet<QString> keys;
    for (const QString& n : names) {
        // Keys are worked out before taking the lock, and empty ones are dropped. The new set
        // replaces the old one entirely.
        const QString k = key(n);
        if (!k.isEmpty())
            keys.insert(k);
    }
    std::lock_guard guard(lock_);
    own_ = std::move(keys);
}

bool MeetReader::listed(const std::vector<MeetNodeRef>& nodes) const
{
    if (!held_)
        return false;
    return std::any_of(nodes.begin(), nodes.end(), [&](const MeetNodeRef& n) { return n && n->same(*held_); });
}

// Chooses the web area to hold, in this order: the floating window already held, a blank area with
// tiles, the Meet page already held, the first Meet page listed. Keeping a held page that is still
// listed stops the reader from jumping between tabs. Whenever the choice changes, tiles_ is
// emptied, which makes read() scan unless the probe has already filled it.
void MeetReader::check(const std::vector<MeetNodeRef>& windows, const Classes& classes, const QSet<QString>& own,
                       double now)
{
    const Pages found = pages(windows);
    if (source_ == Source::floating && listed(found.blank))
        return;
    // Meet's floating window: a blank web area that shows tiles wins over a Meet tab.
    const QString tileClass = classFor(classes, kTile);
    if (!tileClass.isEmpty()) {
        for (const MeetNodeRef& node : found.blank) {
            auto look = node->look();
            if (!look)
                continue;
            TileSearch probe;
            int budget = kProbeBudget;
            search(node, *look, 0, Phase::toMain, tileClass, budget, probe.found);
            probe.whole = budget > 0;
            if (probe.found.empty())
                continue;
            held_ = node;
            source_ = Source::floating;
            tiles_.clear();
            // A probe cut short still proves that this is the floating window, but its tiles may
            // be incomplete. They are then left empty so that read() scans again with the larger
            // budget.
            if (probe.whole)
                keep(probe.found, classes, own, now);
            return;
        }
    }
    if (source_ == Source::page && listed(found.meet))
        return;
    if (!found.meet.empty()) {
        held_ = found.meet.front();
        source_ = Source::page;
    } else {
        // source_ keeps its old value here, which has no effect on the next check because listed()
        // answers false while nothing is held.
        held_.reset();
    }
    tiles_.clear();
}

// Turns the result of a search into the current tiles, marks which of them stand for people, and
// updates the roster and speakers to match.
void MeetReader::keep(const Found& found, const Classes& classes, const QSet<QString>& own, double now)
{
    // Names seen in earlier scans count as known too, so a presentation is still recognised when
    // its presenter's own tile is not in this scan.
    QSet<QString> known = own;
    known.unite(seen_);
    for (const auto& entry : found)
        known.insert(key(entry.second));

    std::vector<Tile> tiles;
    std::vector<QString> personNames;
    for (const auto& [node, name] : found) {
        bool person = true;
        if (name.endsWith(QLatin1Char(')'))) {
            // "Ann (Presentation)" belongs to Ann when Ann is known; the last " (" is tried first.
            qsizetype at = name.lastIndexOf(QStringLiteral(" ("));
            // With "Ann (Work) (Presentation)" the prefixes tried are "Ann (Work)" and then "Ann".
            // If neither is known, the tile stays a person, as for someone whose real name ends in
            // brackets.
            while (at >= 0) {
                if (known.contains(key(name.left(at)))) {
                    person = false;
                    break;
                }
                // Going on would pass -1 to lastIndexOf, which means "start from the end", and the
                // loop would never finish.
                if (at == 0)
                    break;
                at = name.lastIndexOf(QStringLiteral(" ("), at - 1);
            }
        }
        tiles.push_back(Tile{node, name, person});
        if (person)
            personNames.push_back(name);
    }
    tiles_ = std::move(tiles);
    QSet<QString> personKeys;
    for (const QString& n : personNames) {
        const QString k = key(n);
        personKeys.insert(k);
        seen_.insert(k);
    }
    scannedAt_ = now;
    scannedWith_ = classes;
    // An empty scan leaves the roster and speakers alone, so a page that loses its tiles for a
    // moment does not wipe them.
    if (tiles_.empty())
        return;
    if (source_ == Source::page) {
        // A page shows everyone, so its roster replaces the old one; a floating window only adds.
        onCall_.clear();
        pageRead_ = true;
    }
    for (const QString& n : personNames)
        onCall_.try_emplace(key(n), n);
    std::vector<QString> still;
    // A speaker whose tile has gone is dropped at once, even if a floating window's roster still
    // lists them.
    for (const QString& s : speaking_)
        if (personKeys.contains(key(s)))
            still.push_back(s);
    speaking_ = std::move(still);
}

bool MeetReader::scan(const Classes& classes, const QSet<QString>& own, double now)
{
    auto found = tiles(held_, classFor(classes, kTile), kScanBudget);
    // The held node can no longer be looked at. It is let go, and the check time is reset so that
    // the next read() lists the windows straight away.
    if (!found) {
        held_.reset();
        tiles_.clear();
        checkedAt_ = kMinusInfinity;
        return false;
    }
    keep(found->found, classes, own, now);
    return true;
}

// Asks only for each person tile's class list, without walking the tree again. One unreadable list
// voids the whole answer, since the missing tile could be the marked one.
std::optional<std::vector<QString>> MeetReader::marks(const QString& markClass)
{
    std::vector<QString> names;
    for (const Tile& tile : tiles_) {
        if (!tile.person)
            continue;
        auto list = tile.node->classList();
        if (!list)
            return std::nullopt;
        if (contains(*list, markClass))
            names.push_back(tile.name);
    }
    return names;
}

SpeakerReading MeetReader::read()
{
    const double now = clock_();
    Classes classes;
    QSet<QString> own;
    {
        // Copied so that the lock is not held during the slow tree walk and one read() works with
        // the same settings throughout.
        std::lock_guard guard(lock_);
        classes = classes_;
        own = own_;
    }

    // While a page that had tiles is showing none, the windows are listed on every read, so its
    // closing or replacement is noticed without waiting out the second.
    if (now - checkedAt_ >= 1 || emptySince_) {
        auto windows = browser_->windows();
        if (!windows) {
            checkedAt_ = kMinusInfinity;
            return SpeakerReading::failed();
        }
        checkedAt_ = now;
        check(*windows, classes, own, now);
    }

    if (!held_) {
        reads_ = QStringLiteral("nothing of Meet's listed");
        emptySince_.reset();
        speaking_.clear();
        return SpeakerReading::unavailable(SpeakerState::notFound);
    }

    // The two-second limit picks up people who join or leave; between scans the known tiles are
    // reused and only their marks are read.
    if (tiles_.empty() || now - scannedAt_ >= 2 || classes != scannedWith_)
        if (!scan(classes, own, now))
            return SpeakerReading::failed();

    const QString markClass = classFor(classes, kMark);
    auto marked = marks(markClass);
    if (!marked) {
        // A class list went unreadable: the tiles may have been rebuilt, so look once more.
        if (!scan(classes, own, now))
            return SpeakerReading::failed();
        marked = marks(markClass);
    }

    if (!tiles_.empty()) {
        emptySince_.reset();
        if (source_ == Source::page)
            tiledPage_ = held_;
        if (!marked)
            return SpeakerReading::failed();
        if (marked->empty()) {
            // If the first read without a mark is at 10.0, a read at 10.5 still reports the last
            // speaker and one at 11.0 reports nobody.
            if (!unmarkedSince_)
                unmarkedSince_ = now;
            // The last speaker stays reported for under a second after the mark goes.
            if (now - *unmarkedSince_ >= 1)
                speaking_.clear();
        } else if (marked->size() == 1) {
            const QString& who = marked->front();
            // When the mark is on the user's own tile, nobody else is speaking, so the list is
            // emptied at once.
            if (own.contains(key(who)))
                speaking_.clear();
            else
                speaking_ = {who};
            unmarkedSince_.reset();
        } else {
            // Several marks do not single anyone out, so the previous speaker stands and the
            // unmarked timer starts afresh.
            unmarkedSince_.reset();
        }
        std::vector<QString> present;
        for (const auto& [k, display] : onCall_)
            if (!own.contains(k))
                present.push_back(display);
        std::sort(present.begin(), present.end(), codePointLess);
        reads_ = QStringLiteral("reading ") + sourceText(source_);
        return SpeakerReading::seen(SpeakerSnapshot{std::move(present), speaking_, SpeakerMark::last, !pageRead_});
    }

    if (source_ == Source::floating) {
        // A floating window without tiles is dropped at once, and the next read() chooses again
        // from a fresh listing.
        held_.reset();
        tiles_.clear();
        checkedAt_ = kMinusInfinity;
        return SpeakerReading::failed();
    }
    // A page that has shown tiles gets a second's grace. Empty from 20.0, it gives failed readings
    // until 21.0 and only then counts as having no call; a page that never had tiles is reported
    // so immediately.
    if (tiledPage_ && tiledPage_->same(*held_)) {
        if (!emptySince_)
            emptySince_ = now;
        if (now - *emptySince_ < 1)
            return SpeakerReading::failed();
    }
    tiledPage_.reset();
    reads_ = QStringLiteral("a Meet page without tiles");
    emptySince_.reset();
    speaking_.clear();
    return SpeakerReading::unavailable(SpeakerState::notFound);
}

} // namespace lumaret
