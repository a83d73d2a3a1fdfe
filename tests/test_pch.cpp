// The program that the tests' precompiled framework headers are built for;
// gtest_main gives it its main.
