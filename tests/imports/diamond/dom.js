export const el = () => null;
