# authproxy/CMakeLists.txt includes this file; the broker's single sign-on is
# now part of broker/windows, built and tested there.
