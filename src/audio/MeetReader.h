#pragma once

// Reads who is on a Google Meet call, and whose tile carries Meet's speaking mark, from a
// Chromium-family browser's accessibility tree.

#include "audio/CallSpeakers.h"
#include "platform/atspi/MeetNode.h"

#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lumaret {

class MeetReader final : public SpeakerReader {
public:
    struct Tile {
        MeetNodeRef node;
        QString name;         // the tile's display name
        bool person = true;   // false for a tile of someone already known (their presentation)
    };
    enum class Source { page, floating };
    using Classes = std::map<QString, QString>;
    using Found = std::vector<std::pair<MeetNodeRef, QString>>;
    struct TileSearch {
        Found found;
        bool whole = true;  // the budget was not used up
    };
    struct Pages {
        std::vector<MeetNodeRef> meet;
        std::vector<MeetNodeRef> blank;
    };

    // `clock` gives monotonic seconds; empty means the platform's uptime.
    explicit MeetReader(std::shared_ptr<MeetBrowser> browser, std::function<double()> clock = {});

    QString app() const override { return QStringLiteral("meet"); }
    SpeakerReading read() override;
    void configure(const ReaderSettings& settings) override;
    void ownNames(const std::vector<QString>& names) override;
    std::optional<QString> reads() const override { return reads_; }

    // "tile" -> the class of a participant tile, "mark" -> the class of the speaking tile.
    static const Classes& builtIn();
    // Roles whose subtrees never name a tile.
    static const QSet<QString>& buttons();
    // The host of Google Meet's web address; a test may point it at a stand-in page's host.
    static QString meetHost();
    static void setMeetHost(const QString& host);

    // The form in which names are compared: case and diacritics folded, whitespace runs
    // collapsed to single blanks.
    static QString key(const QString& name);
    static bool isMeet(const std::optional<QString>& url);
    static Pages pages(const std::vector<MeetNodeRef>& windows);
    // Nil when `node` cannot be looked at.
    static std::optional<TileSearch> tiles(const MeetNodeRef& node, const QString& tileClass, int budget);
    static std::optional<QString> name(MeetNode& node, const MeetNodeLook& look);

    // For the log and for tests.
    Source source() const { return source_; }
    const MeetNodeRef& held() const { return held_; }
    const std::vector<Tile>& currentTiles() const { return tiles_; }

private:
    void check(const std::vector<MeetNodeRef>& windows, const Classes& classes, const QSet<QString>& own, double now);
    void keep(const Found& found, const Classes& classes, const QSet<QString>& own, double now);
    bool scan(const Classes& classes, const QSet<QString>& own, double now);
    std::optional<std::vector<QString>> marks(const QString& markClass);
    bool listed(const std::vector<MeetNodeRef>& nodes) const;

    std::shared_ptr<MeetBrowser> browser_;
    std::function<double()> clock_;
    mutable std::mutex lock_;  // guards classes_ and own_ only
    Classes classes_;
    QSet<QString> own_;
    // Everything below belongs to the reading queue.
    MeetNodeRef held_;
    Source source_ = Source::page;
    double checkedAt_;
    std::vector<Tile> tiles_;
    double scannedAt_;
    Classes scannedWith_;
    std::vector<QString> speaking_;
    std::optional<double> unmarkedSince_;
    std::map<QString, QString> onCall_;  // name key -> display name
    MeetNodeRef tiledPage_;
    std::optional<double> emptySince_;
    QSet<QString> seen_;
    bool pageRead_ = false;
    std::optional<QString> reads_;
};

} // namespace lumaret
