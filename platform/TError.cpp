#include "platform/TError.h"

TError::TError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}
