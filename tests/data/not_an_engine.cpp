// A shared library that loads but has no engine in it.
extern "C" __attribute__((visibility("default"))) int vandrelNotAnEngine()
{
    return 0;
}
