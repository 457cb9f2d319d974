# Tests of the CAPI message layer. libcapi20 (capiutils) is the independent oracle of the
# composer and is linked into the tests only.
