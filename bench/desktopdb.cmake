# The desktop table layer: opening, key search and moves through NDX files and MDX tags,
# key-changing edits, inserts and pack on tables of 100,000 and 1,000,000 records.
if(TARGET tavrix_desktopdb)
  tavrix_add_bench(desktopdb_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktopdb_bench.cpp LIBS tavrix_desktopdb)
endif()
