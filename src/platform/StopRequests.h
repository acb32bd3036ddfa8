#pragma once

#include <QObject>

namespace mendrel {

// The ways a session asks a program to end without a click: on POSIX hosts SIGTERM (logging
// out, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed). Each arrives as
// `received` on the thread of the object, where the window can close as after a click, stopping
// whatever it runs. One object at a time.
class StopRequests final : public QObject {
    Q_OBJECT

public:
    explicit StopRequests(QObject* parent = nullptr);
    ~StopRequests() override;

signals:
    void received();
};

} // namespace mendrel
