// The theme before the first paint: the choice remembered from an earlier
// visit, else the system's, followed as it changes. The style sheet reads
// data-theme on the root element.
(() => {
  const root = document.documentElement;
  const system = matchMedia('(prefers-color-scheme: dark)');
  const remembered = () => {
    try {
      const v = localStorage.getItem('nemrik-theme');
      return v === 'light' || v === 'dark' ? v : null;
    } catch {
      return null;
    }
  };
  const apply = () => {
    root.dataset.theme = remembered() ?? (system.matches ? 'dark' : 'light');
  };
  apply();
  system.addEventListener('change', apply);
  // The page's theme menu: "system", "light" or "dark".
  window.nemrikTheme = {
    choice: () => remembered() ?? 'system',
    choose(v) {
      try {
        if (v === 'light' || v === 'dark') localStorage.setItem('nemrik-theme', v);
        else localStorage.removeItem('nemrik-theme');
      } catch {}
      apply();
    },
  };
})();
