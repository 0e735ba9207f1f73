// Holds the compiled-in QML and image resources; nothing to run here.
namespace vellaro { int resourcesAnchor = 0; }
