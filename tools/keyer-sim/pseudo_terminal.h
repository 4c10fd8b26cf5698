#pragma once

#include <cstddef>
#include <string>

#include "tools/keyer-sim/line.h"

namespace pelorin::keyersim {

// A pseudo-terminal pair in raw mode. The master is non-blocking. The simulator keeps a
// descriptor of the slave open for its whole life, so that the program under test may close
// and reopen the port as often as it likes without the master ever failing with EIO.
class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::system_error
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // The line settings of the terminal, which master and slave share: those set here, until
    // the program sets its own. A speed without a number (B0) reads as the keyer's.
    LineSettings lineSettings() const;
    void setLineSettings(const LineSettings& settings);  // throws std::system_error

    // The bytes written to the slave that wait to be read from the master.
    std::size_t waiting() const;

    // Whether a process other than this one has the slave open, as far as this process may
    // look at other processes' descriptors (all of them as root, its user's otherwise).
    bool heldByAnotherProcess() const;
    // Takes back the exclusive use (TIOCEXCL) that a program set and left on the terminal
    // when it ended; says whether there was one.
    bool clearExclusiveUse();
    // Drops what the simulator sent that nobody read, as a closed serial port drops what
    // arrives; says how many bytes that was.
    std::size_t dropUnread();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace pelorin::keyersim
