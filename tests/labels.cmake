# Every test carries two labels, what it guards and how long it takes, as
# docs/testing.md ("Groups of tests") gives them, and the presets choose by
# them. CTest adds each LABELS that a test is given to those it has, which
# is how one discovery gives both.
#
# Registers the tests of the GoogleTest program `target` that `filter` (a
# --gtest_filter) picks, each labelled with every label given after it.
# The filters of one program must together pick each of its tests once,
# so the last of them is the rest: "-" and the others.
function(discover_labelled_tests target filter)
  set(labels "")
  foreach(label IN LISTS ARGN)
    list(APPEND labels LABELS ${label})
  endforeach()
  gtest_discover_tests(${target} TEST_FILTER "${filter}" PROPERTIES TIMEOUT 300 ${labels})
endfunction()
