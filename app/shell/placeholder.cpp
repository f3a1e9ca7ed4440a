/*
 * Defines one integer, set to zero, in its own namespace.
 */
namespace skerrit_placeholder {
int unused = 0;
}
