/*
 * Keeps a file-wide pointer to the ViewEngine made last, through which controllers and views find
 * one shared QQmlEngine, or else get an engine of their own.
 */
#include "indicator/ViewEngine.h"

#include "indicator/AccessibleWhenShown.h"

namespace lumaret {

namespace {
ViewEngine* current = nullptr;
} // namespace

ViewEngine::ViewEngine()
{
    current = this;
}

ViewEngine::~ViewEngine()
{
    // A ViewEngine made later has already replaced `current`, so destroying an earlier one leaves
    // it in place.
    if (current == this)
        current = nullptr;
}

QQmlEngine* ViewEngine::shared()
{
    return current ? &current->engine_ : nullptr;
}

QQmlEngine& ViewEngine::use(std::unique_ptr<QQmlEngine>& own)
{
    if (QQmlEngine* engine = shared())
        return *engine;
    if (!own)
        own = std::make_unique<QQmlEngine>();
    return *own;
}

std::unique_ptr<QQuickView> ViewEngine::view()
{
    QQmlEngine* engine = shared();
    auto view = engine ? std::make_unique<QQuickView>(engine, nullptr) : std::make_unique<QQuickView>();
    AccessibleWhenShown::keep(*view);
    return view;
}

} // namespace lumaret
