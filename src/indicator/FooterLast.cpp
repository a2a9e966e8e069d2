#include "indicator/FooterLast.h"

namespace lumaret {

FooterLast::FooterLast(QObject* parent)
    : QObject(parent)
{
}

void FooterLast::setView(QQuickItem* view)
{
    if (view_ == view)
        return;
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view_)
        connect(view_, &QQuickItem::childrenChanged, this, &FooterLast::follow);
    follow();
    emit viewChanged();
}

void FooterLast::follow()
{
    QQuickItem* content = view_ ? view_->property("contentItem").value<QQuickItem*>() : nullptr;
    if (content != content_) {
        disconnect(children_);
        content_ = content;
        if (content_)
            children_ = connect(content_, &QQuickItem::childrenChanged, this, &FooterLast::keepLast);
    }
    keepLast();
}

void FooterLast::keepLast()
{
    if (!view_ || !content_)
        return;
    auto* footer = view_->property("footerItem").value<QQuickItem*>();
    const QList<QQuickItem*> children = content_->childItems();
    // Heard again after the restacking, it finds the footer last and does nothing. The footer is
    // looked for among the children, not asked for its parent: while the list is torn down the
    // footer it names may be gone already.
    if (footer && children.contains(footer) && children.last() != footer)
        footer->stackAfter(children.last());
}

} // namespace lumaret
