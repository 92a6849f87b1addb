// A table larger than 99,999 bytes in a test library's dynamic symbol table,
// where readelf writes its size in hexadecimal: the export test must read it.
extern "C" {
extern const double vkr_test_large_table[25000];
const double vkr_test_large_table[25000] = {1.0};
}
