// The audio library starts empty; its parts arrive one by one.
namespace lumaret {
}
