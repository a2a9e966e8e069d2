#include "onboarding/Tour.h"

#include "onboarding/TourModel.h"

#include <algorithm>

namespace lumaret {

double Tour::tipArrowX(double width)
{
    return std::min(std::max(tipWidth - width / 2, 24.0), 266.0);
}

double Tour::progressFill(int completed, double width)
{
    if (completed <= 0)
        return 0;
    return std::max(double(completed) / stages * width, 3.0);
}

QString Tour::stepCounter(int number)
{
    return QStringLiteral("Step %1 of %2").arg(number).arg(stages);
}

QString Tour::tipHeard(const QString& tip)
{
    // Only the pointer shows the coach's earlier questions: the keys are told so, and what they do.
    if (tip == TourModel::steps().back().note)
        return QStringLiteral("The coach shows earlier questions while the pointer rests on it. Return goes on.");
    return tip;
}

QString Tour::progressValue(int completed)
{
    return QStringLiteral("%1 of %2 steps done").arg(completed).arg(stages);
}

QVariantMap Tour::samplePersona()
{
    return PracticeModel::toView(TourModel::samplePersona());
}

} // namespace lumaret
