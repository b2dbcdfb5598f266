#ifndef TESTS_HARNESS_EXIT_STATUS_H_
#define TESTS_HARNESS_EXIT_STATUS_H_

// The exit statuses that the programs end with, as the README's table gives
// them. The tests assert each by its name here, and the check of the
// installed manual pages (tests/installed/check_installed.sh) reads this
// list, one `exit_status_` constant a line, and holds every page's EXIT
// STATUS to exactly these statuses.
inline constexpr int exit_status_written = 0;           // every record written, output closed
inline constexpr int exit_status_team_not_started = 1;  // the runtime could not start the team
inline constexpr int exit_status_write_failed = 2;      // a write or the close failed

#endif  // TESTS_HARNESS_EXIT_STATUS_H_
