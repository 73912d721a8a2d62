function check(condition, varargin)
% Fails the current test with a formatted message when CONDITION is false.
if ~condition
    error('tembra:check', varargin{:});
end
end
