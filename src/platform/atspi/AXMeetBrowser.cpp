#include "platform/atspi/AXMeetBrowser.h"

#include "platform/atspi/AXMeetNode.h"
#include "platform/audio/AudioInventory.h"

#include <QFile>

namespace lumaret {

namespace {

// The process and its ancestors, nearest first: a browser's sound may come from a helper process
// while its accessible application is the main one.
std::vector<qint64> lineage(qint64 pid)
{
    std::vector<qint64> out;
    for (int i = 0; pid > 1 && i < 16; ++i) {
        out.push_back(pid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            break;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            break;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2)
            break;
        pid = fields.at(1).toLongLong();
    }
    return out;
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

AXMeetBrowser::AXMeetBrowser(QString bundleID)
    : bundleID_(std::move(bundleID))
    , element_(app(bundleID_))
{
}

std::optional<AtSpiElement> AXMeetBrowser::app(const QString& bundleID)
{
    qint64 pid = 0;
    for (const RunningApp& running : AudioInventory::shared().runningApps())
        if (running.bundleId == bundleID) {
            pid = running.pid;
            break;
        }
    if (pid <= 0)
        return std::nullopt;

    const QDBusMessage reply = AtSpiBus::call(AtSpiElement{AtSpiBus::kRegistry, AtSpiBus::kRootPath},
                                              AtSpiBus::kAccessible, QStringLiteral("GetChildren"));
    const std::vector<MeetNodeRef> apps = AXMeetNode::elements(reply);
    const std::vector<qint64> chain = lineage(pid);
    std::optional<AtSpiElement> best;
    size_t bestRank = chain.size();
    std::optional<AtSpiElement> byName;
    for (const MeetNodeRef& node : apps) {
        const AtSpiElement& e = static_cast<const AXMeetNode&>(*node).element();
        const qint64 owner = AtSpiBus::processOf(e.service);
        if (owner <= 0)
            continue;
        const auto at = std::find(chain.begin(), chain.end(), owner);
        if (at != chain.end() && size_t(at - chain.begin()) < bestRank) {
            bestRank = size_t(at - chain.begin());
            best = e;
        }
        // A helper in its own process namespace reports a pid of no use here; then the first
        // accessible app whose process the mapping table names the same way stands in.
        if (!byName && bundleIdForStream(processName(owner), {}, {}) == bundleID)
            byName = e;
    }
    return best ? best : byName;
}

std::optional<std::vector<MeetNodeRef>> AXMeetBrowser::windows()
{
    if (!element_)
        element_ = app(bundleID_);
    if (!element_)
        return std::vector<MeetNodeRef>{}; // not running
    const QDBusMessage reply = AtSpiBus::call(*element_, AtSpiBus::kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return AXMeetNode::elements(reply);
    switch (AtSpiBus::failureOf(reply)) {
    case AtSpiBus::Failure::gone:
        element_.reset(); // made again at the next look
        return std::vector<MeetNodeRef>{};
    case AtSpiBus::Failure::unsupported:
        return std::vector<MeetNodeRef>{};
    case AtSpiBus::Failure::other:
        break;
    }
    return std::nullopt;
}

} // namespace lumaret
