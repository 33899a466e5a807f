#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the tweaker. Its message is shown to the user as it stands.
class TError : public std::runtime_error
{
public:
    explicit TError(const QString& message);

    const QString& Message() const noexcept { return FMessage; }

private:
    QString FMessage;
};
